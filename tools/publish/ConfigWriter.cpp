/*
 * Builds the XML text of a version's patch configuration and of the freshness document, and joins
 * addresses. Both builders fill a tinyxml2 document in memory, print it and return the text; they
 * write no file and sign nothing. Optional attributes are left out when their field holds its "not
 * given" value: an empty string, a size of -1 or a report of 0.
 */
#include "publish/ConfigWriter.h"

#include "publish/PublishError.h"

#include <tinyxml2.h>

namespace Dravik::Publish {

// All slashes at the seam go before one is put back: "s//" and "/a/b" give "s/a/b". An empty path
// gives "s/".
std::string joinUrl(const std::string& base, const std::string& path) {
    std::string left = base;
    while (!left.empty() && left.back() == '/')
        left.pop_back();
    size_t start = 0;
    while (start < path.size() && path[start] == '/')
        ++start;
    return left + "/" + path.substr(start);
}

std::string configText(const LauncherOffer& launcher, const ConfigDocument& content) {
    // Splits after the last "/": "a/b/Dravik.exe" gives win "Dravik.exe" and path "a/b/". Without
    // a "/", win is the whole address and path is empty.
    size_t slash = launcher.url.rfind('/');
    std::string win = slash == std::string::npos ? launcher.url : launcher.url.substr(slash + 1);
    // The launcher names its download after the last component: it must not be empty, "." or "..".
    if (win.empty() || win == "." || win == "..")
        throw PublishError("launcher address " + launcher.url + " does not end with a file name");
    // The path keeps its final "/", so path followed by win is the address again.
    std::string path = launcher.url.substr(0, launcher.url.size() - win.size());

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("Dravik");
    document.InsertEndChild(root);
    root->SetAttribute("version", launcher.version.c_str());
    root->SetAttribute("path", path.c_str());
    root->SetAttribute("win", win.c_str());
    if (!launcher.signature.empty())
        root->SetAttribute("signature", launcher.signature.c_str());
    // Size and hash go in together or not at all. A size of 0 still counts as given.
    if (launcher.size >= 0) {
        root->SetAttribute("size", std::to_string(launcher.size).c_str());
        root->SetAttribute("sha256", launcher.sha256.c_str());
    }
    root->SetAttribute("installed", content.installed.c_str());
    root->SetAttribute("publication", std::to_string(content.publication).c_str());
    if (!content.rollback.empty())
        root->SetAttribute("rollback", content.rollback.c_str());
    root->SetAttribute("expires", content.expires.c_str());
    tinyxml2::XMLElement* version = document.NewElement("version");
    version->SetText(content.gameVersion.c_str());
    root->InsertEndChild(version);
    if (content.report != 0) {
        tinyxml2::XMLElement* element = document.NewElement("report");
        element->SetText(std::to_string(content.report).c_str());
        root->InsertEndChild(element);
    }
    // The file elements keep the order of content.archives. An empty list writes none, as for the
    // newest version.
    for (const PublishedArchive& archive : content.archives) {
        tinyxml2::XMLElement* file = document.NewElement("file");
        file->SetAttribute("type", archive.isPatch ? "patch" : "full");
        tinyxml2::XMLElement* path = document.NewElement("path");
        path->SetAttribute("crc", archive.crc.c_str());
        path->SetAttribute("size", std::to_string(archive.size).c_str());
        path->SetAttribute("sha256", archive.sha256.c_str());
        path->SetText(archive.url.c_str());
        file->InsertEndChild(path);
        root->InsertEndChild(file);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStr() points into the printer's own buffer, so the text is copied into the returned string
    // before the printer goes.
    return printer.CStr();
}

// Unlike configText, this writes all its attributes every time, empty or not; the number of the
// key list goes into "keys".
std::string freshnessText(const std::string& newest, std::int64_t publication, std::int64_t keyListNumber,
                          const std::string& expires) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("freshness");
    document.InsertEndChild(root);
    root->SetAttribute("newest", newest.c_str());
    root->SetAttribute("publication", std::to_string(publication).c_str());
    root->SetAttribute("keys", std::to_string(keyListNumber).c_str());
    root->SetAttribute("expires", expires.c_str());
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

} // namespace Dravik::Publish
