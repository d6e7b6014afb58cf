#include "xml/RSSHelper.h"

#include "core/Log.h"
#include "net/HttpFtpClient.h"

#include <boost/regex.hpp>
#include <tinyxml2.h>

#include <cstring>
#include <exception>
#include <string_view>

namespace Dravik {

namespace {

// First child node whose value is name, whatever its kind.
const tinyxml2::XMLNode* firstChildNamed(const tinyxml2::XMLNode* node, const char* name) {
    for (const tinyxml2::XMLNode* child = node->FirstChild(); child; child = child->NextSibling())
        if (child->Value() && std::strcmp(child->Value(), name) == 0)
            return child;
    return nullptr;
}

// Text of the child element name, or "??" when there is no such element or it does not start with text.
std::string getChildText(const tinyxml2::XMLNode* node, const char* name) {
    if (!node)
        return "??";
    const tinyxml2::XMLNode* child = firstChildNamed(node, name);
    const tinyxml2::XMLElement* element = child ? child->ToElement() : nullptr;
    if (!element || !element->FirstChild() || !element->FirstChild()->ToText())
        return "??";
    const char* text = element->FirstChild()->Value();
    return text ? text : "";
}

// A failed parse leaves no tree. The complete items before the damage are still worth showing: the text
// is cut after the last item closed before the line of the error, closed again and parsed once more.
void keepItemsBeforeError(tinyxml2::XMLDocument& document, const std::string& text) {
    const int errorLine = document.ErrorLineNum();
    std::size_t errorLineStart = 0;
    for (int line = 1; line < errorLine; ++line) {
        const std::size_t feed = text.find('\n', errorLineStart);
        if (feed == std::string::npos)
            break;
        errorLineStart = feed + 1;
    }
    static constexpr std::string_view itemEnd = "</item>";
    const std::size_t lastItemEnd = text.rfind(itemEnd, errorLineStart);
    if (lastItemEnd == std::string::npos)
        return;
    std::string kept = text.substr(0, lastItemEnd + itemEnd.size());
    kept += "</channel></rss>";
    document.Parse(kept.data(), kept.size());
    if (!document.Error())
        LOG(WARN, "Flux Rss lu seulement jusqu'a l'erreur de la ligne %d", errorLine);
}

} // namespace

RSSHelper::RSSHelper(const std::string& feedAddress) : feedAddress(feedAddress) {
    try {
        HttpFtpClient client;
        run(&client);
    } catch (const std::exception& error) {
        LOG(ERROR, "Lecture des news interrompue : %s", error.what());
    }
}

RSSHelper::RSSHelper(const std::string& feedAddress, TransferSettingsSource settings)
    : feedAddress(feedAddress) {
    try {
        HttpFtpClient client(std::move(settings));
        run(&client);
    } catch (const std::exception& error) {
        LOG(ERROR, "Lecture des news interrompue : %s", error.what());
    }
}

RSSHelper RSSHelper::fromText(std::string text) {
    RSSHelper helper;
    helper.feedText = std::move(text);
    try {
        helper.run(nullptr);
    } catch (const std::exception& error) {
        LOG(ERROR, "Lecture des news interrompue : %s", error.what());
    }
    return helper;
}

void RSSHelper::run(HttpFtpClient* client) {
    if (client)
        download(*client);
    removeScripts();
    parse();
}

std::vector<OrvaneRssItem> RSSHelper::getItems() {
    if (items.empty()) {
        try {
            parse();
        } catch (const std::exception& error) {
            LOG(ERROR, "Lecture des news interrompue : %s", error.what());
        }
    }
    return items;
}

void RSSHelper::download(HttpFtpClient& client) {
    LOG(INFO, "Telechargement des news \xe0 l'adresse %s", feedAddress.c_str());
    if (client.getToString(feedAddress, -1, nullptr, feedText) != 0)
        LOG(ERROR, "Erreur de DL des news");
}

void RSSHelper::removeScripts() {
    try {
        // "[\s\S]" is "\s, \n, \r or any character" written so the engine keeps no state per character:
        // a script block of megabytes is skipped in linear time instead of exhausting the engine.
        static const boost::regex script(R"(<script[\s\S]*?</script\s*?>\s*)",
                                         boost::regex::perl | boost::regex::icase);
        if (!boost::regex_search(feedText, script))
            return;
        LOG(ERROR, "Le flux Rss est mal format\xe9, rattrapage en cours, merci de le signaler");
        feedText = boost::regex_replace(feedText, script, "");
    } catch (const std::exception& error) {
        // The feed is parsed as received; the parse says whether that is enough.
        LOG(ERROR, "Rattrapage du flux Rss impossible : %s", error.what());
    }
}

void RSSHelper::parse() {
    items.clear();
    tinyxml2::XMLDocument document;
    document.Parse(feedText.data(), feedText.size());
    if (document.Error()) {
        LOG(ERROR, "Impossible de charger le fichier");
        LOG(DEBUG, "%s", document.ErrorStr());
        keepItemsBeforeError(document, feedText);
    }
    const tinyxml2::XMLNode* rss = firstChildNamed(&document, "rss");
    const tinyxml2::XMLNode* channel = rss ? firstChildNamed(rss, "channel") : nullptr;
    const tinyxml2::XMLNode* item = channel ? firstChildNamed(channel, "item") : nullptr;
    if (!item) {
        LOG(ERROR, "malformed xml");
        return;
    }
    // Every sibling after the first item counts as an item, whatever its name.
    for (const tinyxml2::XMLNode* node = item; node; node = node->NextSibling()) {
        OrvaneRssItem entry;
        entry.setDescription(getChildText(node, "description"));
        entry.setTitle(getChildText(node, "title"));
        entry.setLink(getChildText(node, "link"));
        entry.setCategory(getChildText(node, "category"));
        entry.setPubDate(getChildText(node, "pubDate"));
        items.push_back(std::move(entry));
    }
}

} // namespace Dravik
