#include "core/OrvaneRssItem.h"

#include "core/Log.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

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
    try {
        boost::format format(pattern);
        // A translation may leave out one of the numbers; that is not an error.
        format.exceptions(boost::io::all_error_bits ^
                          (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
        format % static_cast<std::uint16_t>(unsigned(day.day())) %
            static_cast<std::uint16_t>(unsigned(day.month())) % static_cast<std::uint16_t>(int(day.year()));
        return format.str();
    } catch (const std::exception& error) {
        LOG(ERROR, "Format de date invalide : %s", error.what());
        return "??";
    }
}

std::string OrvaneRssItem::getLinkedDescription() const {
    std::string text = description;
    try {
        // [\s\S] stands for "\n, \r or any character": the same language, but matched without a saved
        // state per character, so a long description cannot exhaust the engine.
        static const boost::regex anchor(R"(<a\s+href=["']http://(.*?)["']\s*?>\s*([\s\S]*?)\s*</a\s*?>)",
                                         boost::regex::perl | boost::regex::icase);
        if (boost::regex_search(text, anchor))
            text = boost::regex_replace(text, anchor, "[[[http://$1||$2]]]");
    } catch (const std::exception& error) {
        // The description is still shown, without links.
        LOG(WARN, "Liens de la news ignores : %s", error.what());
    }
    for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<')) {
        const std::size_t close = text.find('>', open);
        if (close == std::string::npos)
            break;
        text.erase(open, close - open + 1);
    }
    return text;
}

std::string OrvaneRssItem::getSummary(std::string text) const {
    if (text.empty())
        text = getLinkedDescription();
    try {
        static const boost::regex link(R"(\[\[\[(.*?)\|\|(.*?)\]\]\])",
                                       boost::regex::perl | boost::regex::icase);
        text = boost::regex_replace(text, link, "$2");
    } catch (const std::exception& error) {
        // Keep the markup rather than lose the summary.
        LOG(WARN, "Liens du resume ignores : %s", error.what());
    }
    if (text.size() > summaryLength) {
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
    return text + "...";
}

} // namespace Dravik
