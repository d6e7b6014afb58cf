#include "xml/RSSHelper.h"

#include "core/Log.h"
#include "net/HttpFtpClient.h"

#include <curl/curl.h>
#include <tinyxml2.h>

#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// First place at or after from where word (lower case) starts, ignoring case.
std::size_t findIgnoringCase(const std::string& text, std::string_view word, std::size_t from) {
    if (word.empty() || text.size() < word.size())
        return std::string::npos;
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (lower(text[at]) != word[0])
            continue;
        std::size_t i = 1;
        while (i < word.size() && lower(text[at + i]) == word[i])
            ++i;
        if (i == word.size())
            return at;
    }
    return std::string::npos;
}

// End of the first closing script tag ("</script", blanks, ">") at or after from, or npos.
std::size_t findScriptEnd(const std::string& text, std::size_t from) {
    static constexpr std::string_view closing = "</script";
    for (std::size_t at = findIgnoringCase(text, closing, from); at != std::string::npos;
         at = findIgnoringCase(text, closing, at + 1)) {
        std::size_t end = at + closing.size();
        while (end < text.size() && isBlank(text[end]))
            ++end;
        if (end < text.size() && text[end] == '>')
            return end + 1;
    }
    return std::string::npos;
}

// A failed parse leaves no tree. The complete items before the damage are still worth showing: the
// longest prefix that ends with an item and parses once the channel is closed again is kept. Prefixes
// are tried by halving, so a feed of many items costs a few parses, not one per item.
void keepItemsBeforeError(tinyxml2::XMLDocument& document, const std::string& text) {
    const int errorLine = document.ErrorLineNum();
    static constexpr std::string_view itemEnd = "</item>";
    std::vector<std::size_t> ends;
    for (std::size_t at = text.find(itemEnd); at != std::string::npos; at = text.find(itemEnd, at + 1))
        ends.push_back(at + itemEnd.size());
    auto parsesUpTo = [&](std::size_t end) {
        std::string kept = text.substr(0, end);
        kept += "</channel></rss>";
        document.Parse(kept.data(), kept.size());
        return !document.Error();
    };
    std::size_t good = 0, bad = ends.size() + 1; // counts of items: good parses, bad does not
    while (bad - good > 1) {
        const std::size_t middle = good + (bad - good) / 2;
        if (parsesUpTo(ends[middle - 1]))
            good = middle;
        else
            bad = middle;
    }
    if (good == 0)
        return; // the failed parse left the document empty
    parsesUpTo(ends[good - 1]);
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

RSSHelper::RSSHelper(const std::string& feedAddress, TransferSettingsSource settings,
                     const std::atomic<bool>* abortFlag)
    : feedAddress(feedAddress) {
    try {
        HttpFtpClient client(std::move(settings));
        client.setAbortFlag(abortFlag);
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
    limitSize();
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
    const int result = client.getToString(feedAddress, -1, nullptr, feedText);
    // A document cut at the client's size cap still holds the first items: they are read below.
    if (result == CURLE_FILESIZE_EXCEEDED && !feedText.empty())
        cut = true;
    else if (result != 0)
        LOG(ERROR, "Erreur de DL des news");
}

void RSSHelper::limitSize() {
    if (feedText.size() > maxFeedSize) {
        feedText.resize(maxFeedSize);
        cut = true;
    }
    if (cut)
        LOG(WARN, "Flux Rss trop long, seuls ses %zu premiers octets sont lus", feedText.size());
}

// One pass over the text: every block from an opening script tag to the nearest closing one, and the
// blanks after it, is dropped. Case is ignored because an upper-case block breaks the XML just the
// same. An opening tag that is never closed ends the repair: no later one can be closed either.
void RSSHelper::removeScripts() {
    static constexpr std::string_view opening = "<script";
    std::string repaired;
    std::size_t kept = 0;
    bool repairedAny = false;
    for (std::size_t open = findIgnoringCase(feedText, opening, 0); open != std::string::npos;
         open = findIgnoringCase(feedText, opening, kept)) {
        std::size_t end = findScriptEnd(feedText, open + opening.size());
        if (end == std::string::npos)
            break;
        while (end < feedText.size() && isBlank(feedText[end]))
            ++end;
        if (!repairedAny)
            repaired.reserve(feedText.size());
        repairedAny = true;
        repaired.append(feedText, kept, open - kept);
        kept = end;
    }
    if (!repairedAny)
        return;
    LOG(ERROR, "Le flux Rss est mal format\xe9, rattrapage en cours, merci de le signaler");
    repaired.append(feedText, kept, std::string::npos);
    feedText = std::move(repaired);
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
