#include "core/OrvaneRssItem.h"

#include "core/Localise.h"
#include "core/Log.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <string_view>

namespace Dravik {

namespace {

constexpr std::size_t summaryLength = 45;

// Reads the RFC 822 date of RSS: "Mon, 05 Jan 2009 10:00:00 +0100". English names, the zone and anything
// after the seconds are not interpreted.
class DateReader {
public:
    explicit DateReader(std::string_view text) : text(text) {}

    std::optional<OrvaneRssItem::DateTime> read() {
        static constexpr std::array<std::string_view, 7> weekdays = {"sun", "mon", "tue", "wed",
                                                                     "thu", "fri", "sat"};
        static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
        skipBlanks();
        int weekday = 0, day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
        if (!name(weekdays, weekday) || !literal(',') || !blanks() || !number(1, 2, day) || !blanks() ||
            !name(months, month) || !blanks() || !number(4, 4, year) || !blanks() || !number(1, 2, hours) ||
            !literal(':') || !number(1, 2, minutes) || !literal(':') || !number(1, 2, seconds))
            return std::nullopt;
        const std::chrono::year_month_day date{std::chrono::year(year),
                                               std::chrono::month(unsigned(month) + 1),
                                               std::chrono::day(unsigned(day))};
        if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59)
            return std::nullopt;
        return std::chrono::local_days(date) + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
               std::chrono::seconds(seconds);
    }

private:
    template <std::size_t N> bool name(const std::array<std::string_view, N>& names, int& index) {
        if (text.size() - position < 3)
            return false;
        for (std::size_t i = 0; i < N; ++i) {
            bool same = true;
            for (std::size_t c = 0; c < 3; ++c)
                same = same && std::tolower(static_cast<unsigned char>(text[position + c])) == names[i][c];
            if (same) {
                index = static_cast<int>(i);
                position += 3;
                return true;
            }
        }
        return false;
    }

    bool number(std::size_t minDigits, std::size_t maxDigits, int& value) {
        std::size_t digits = 0;
        value = 0;
        while (digits < maxDigits && position < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[position]))) {
            value = value * 10 + (text[position] - '0');
            ++position;
            ++digits;
        }
        return digits >= minDigits;
    }

    bool literal(char c) {
        if (position >= text.size() || text[position] != c)
            return false;
        ++position;
        return true;
    }

    bool blanks() {
        const std::size_t start = position;
        skipBlanks();
        return position > start;
    }

    void skipBlanks() {
        while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
            ++position;
    }

    std::string_view text;
    std::size_t position = 0;
};

// Private stand-ins for "[[[", "||" and "]]]" while the description is worked on; XML text never holds them.
constexpr char linkOpen = '\x01';
constexpr char linkMiddle = '\x02';
constexpr char linkClose = '\x03';

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

std::string withoutMarkerBytes(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != linkOpen && c != linkMiddle && c != linkClose)
            result += c;
    return result;
}

// Finds, from positions that only grow, the first place where a pattern ends; remembers the last answer
// so the whole text is walked once however many anchors ask.
class ForwardFinder {
public:
    using Matcher = std::size_t (*)(std::string_view text, std::size_t at); // end of a match at `at`, or npos
    ForwardFinder(std::string_view text, Matcher matcher) : text(text), matcher(matcher) {}

    // First match starting at or after from: (start, end), or start npos.
    std::pair<std::size_t, std::size_t> next(std::size_t from) {
        if (searched && (start == std::string_view::npos || start >= from))
            return {start, end};
        searched = true;
        for (std::size_t at = std::max(from, scanned); at < text.size(); ++at) {
            const std::size_t matchEnd = matcher(text, at);
            if (matchEnd != std::string_view::npos) {
                start = at;
                end = matchEnd;
                scanned = at;
                return {start, end};
            }
        }
        scanned = text.size();
        start = std::string_view::npos;
        return {start, end};
    }

private:
    std::string_view text;
    Matcher matcher;
    bool searched = false;
    std::size_t scanned = 0;
    std::size_t start = std::string_view::npos;
    std::size_t end = std::string_view::npos;
};

// A quote, blanks, then ">": where an anchor's address ends.
std::size_t addressEnd(std::string_view text, std::size_t at) {
    if (text[at] != '"' && text[at] != '\'')
        return std::string_view::npos;
    std::size_t end = at + 1;
    while (end < text.size() && isBlank(text[end]))
        ++end;
    return end < text.size() && text[end] == '>' ? end + 1 : std::string_view::npos;
}

// "</a", blanks, then ">".
std::size_t anchorClose(std::string_view text, std::size_t at) {
    if (!startsWithIgnoringCase(text, at, "</a"))
        return std::string_view::npos;
    std::size_t end = at + 3;
    while (end < text.size() && isBlank(text[end]))
        ++end;
    return end < text.size() && text[end] == '>' ? end + 1 : std::string_view::npos;
}

// Every anchor of the form <a href="http://ADDRESS">TEXT</a> (either quote, case ignored, blanks allowed
// where HTML allows them) becomes linkOpen http://ADDRESS linkMiddle TEXT linkClose, TEXT without its outer
// blanks. The address runs to the first quote followed by ">", the text to the first closing tag after
// it. One pass: the closing searches only move forward, so anchors that are never closed cost nothing
// more than the text they sit in.
std::string markAnchors(const std::string& text) {
    ForwardFinder addressEnds(text, addressEnd);
    ForwardFinder closings(text, anchorClose);
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (!startsWithIgnoringCase(text, at, "<a"))
            continue;
        std::size_t position = at + 2;
        const std::size_t blanks = position;
        while (position < text.size() && isBlank(text[position]))
            ++position;
        if (position == blanks || !startsWithIgnoringCase(text, position, "href="))
            continue;
        position += 5;
        if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
            continue;
        ++position;
        if (!startsWithIgnoringCase(text, position, "http://"))
            continue;
        const std::size_t addressStart = position + 7;
        const auto [quote, tagEnd] = addressEnds.next(addressStart);
        if (quote == std::string::npos)
            break; // no later anchor can end its address either
        std::size_t textStart = tagEnd;
        while (textStart < text.size() && isBlank(text[textStart]))
            ++textStart;
        const auto [closing, closingEnd] = closings.next(textStart);
        if (closing == std::string::npos)
            break; // nor be closed
        std::size_t textEnd = closing;
        while (textEnd > textStart && isBlank(text[textEnd - 1]))
            --textEnd;
        result.append(text, copied, at - copied);
        result += linkOpen;
        result += "http://";
        result.append(text, addressStart, quote - addressStart);
        result += linkMiddle;
        result.append(text, textStart, textEnd - textStart);
        result += linkClose;
        copied = closingEnd;
        at = closingEnd - 1;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// Drops every "<...>"; a "<" with no ">" after it keeps the rest of the text as it is.
std::string withoutTags(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', copied)) {
        const std::size_t close = text.find('>', open);
        if (close == std::string::npos)
            break;
        result.append(text, copied, open - copied);
        copied = close + 1;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// Writes the stand-ins as "[[[", "||" and "]]]". Brackets and bars of the feed never touch one of their
// kind: a blank goes between them (inside an address they are percent-encoded instead), so every marker
// in the result is one of ours.
std::string writeMarkers(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    bool inAddress = false;
    auto put = [&](char c) {
        if (!result.empty() && result.back() == c)
            result += ' ';
        result += c;
    };
    for (char c : text) {
        if (c == linkOpen) {
            put('[');
            result += "[[";
            inAddress = true;
        } else if (c == linkMiddle) {
            put('|');
            result += '|';
            inAddress = false;
        } else if (c == linkClose) {
            put(']');
            result += "]]";
            inAddress = false;
        } else if (inAddress &&
                   (c == '|' || ((c == '[' || c == ']') && !result.empty() && result.back() == c))) {
            result += c == '|' ? "%7C" : c == '[' ? "%5B" : "%5D";
        } else if (c == '[' || c == ']' || c == '|') {
            put(c);
        } else {
            result += c;
        }
    }
    return result;
}

// Each "[[[address||text]]]" becomes its text: the address runs to the first "||", the text to the first
// "]]]" after it. One pass, as for the anchors.
std::string linkTexts(const std::string& text) {
    ForwardFinder middles(text, [](std::string_view t, std::size_t at) {
        return t.compare(at, 2, "||") == 0 ? at + 2 : std::string_view::npos;
    });
    ForwardFinder closes(text, [](std::string_view t, std::size_t at) {
        return t.compare(at, 3, "]]]") == 0 ? at + 3 : std::string_view::npos;
    });
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find("[[["); at != std::string::npos; at = text.find("[[[", at + 1)) {
        const auto [middle, textStart] = middles.next(at + 3);
        if (middle == std::string::npos)
            break;
        const auto [close, closeEnd] = closes.next(textStart);
        if (close == std::string::npos)
            break;
        result.append(text, copied, at - copied);
        result.append(text, textStart, close - textStart);
        copied = closeEnd;
        at = closeEnd - 1;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

} // namespace

OrvaneRssItem::OrvaneRssItem()
    : title("??"), pubDate("??"), description("??"), category("??"), link("??"),
      categoryPatterns{
          {"miral", 2},           {"kelto[ -]arena", 3}, {"manga.kelto", 11},      {"kelto", 1},
          {"orvane.editions", 7}, {"orvane.games", 6},   {"orvane.convention", 4}, {"orvane.events", 8},
          {"orvane.web", 5},      {"orvane", 0},         {"support", 9},           {"zantorel", 10}} {}

int OrvaneRssItem::getCategory() const {
    for (const auto& [pattern, number] : categoryPatterns) {
        try {
            const boost::regex expression(pattern, boost::regex::perl | boost::regex::icase);
            if (boost::regex_search(category, expression))
                return number;
        } catch (const std::exception& error) {
            LOG(ERROR, "Categorie de news illisible : %s", error.what());
        }
    }
    return 0;
}

std::optional<OrvaneRssItem::DateTime> OrvaneRssItem::getDate() const {
    return DateReader(pubDate).read();
}

std::string OrvaneRssItem::getDateText(const std::string& pattern) const {
    const std::optional<DateTime> date = getDate();
    if (!date)
        return "??";
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(*date)};
    std::optional<std::string> text =
        fillDatePattern(pattern, static_cast<int>(unsigned(day.day())),
                        static_cast<int>(unsigned(day.month())), int(day.year()));
    if (!text) {
        LOG(ERROR, "Format de date invalide : %s", pattern.c_str());
        return "??";
    }
    return *text;
}

std::string OrvaneRssItem::getLinkedDescription() const {
    // The link markers are built in private bytes first: marker text written by the feed itself is then
    // told apart from them and broken up, so a feed cannot make a link of its own choosing.
    std::string text = withoutMarkerBytes(description);
    text = markAnchors(text);
    text = withoutTags(text);
    return writeMarkers(text);
}

std::string OrvaneRssItem::getSummary(std::string text) const {
    if (text.empty())
        text = getLinkedDescription();
    text = linkTexts(text);
    const bool cut = text.size() > summaryLength;
    if (cut) {
        // Never cut a UTF-8 character in two: a broken sequence would make the whole line unreadable.
        std::size_t cut = summaryLength;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && summaryLength - cut < 3)
            --cut;
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            cut = summaryLength;
        text.resize(cut);
    }
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    // The dots say that more follows: a whole text ends as it is.
    return cut ? text + "..." : text;
}

} // namespace Dravik
