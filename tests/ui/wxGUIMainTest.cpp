/*
 * Checks the main window from outside: a test sends it the events of a run or calls it directly,
 * then reads back its log, gauge, news view or buttons. Everything that touches the window goes
 * through onGui, which runs on the GUI thread and hands a copied result back to the test thread,
 * where the expectations are. The tests read straight after sending, so they count on an event
 * being handled before a later onGui step runs. Message boxes, opened links and process ends are
 * recorded by the fixture instead of happening, which lets a test close the same window several
 * times.
 */
#include "ui/GuiFixture.h"

#include "core/Localise.h"

#include "support/TestUICore.h"
#include "ui/wx/wxPrompter.h"
#include "ui/wx/wxTexts.h"

#include <wx/arrstr.h>
#include <wx/msgdlg.h>

namespace Dravik::Test {

namespace {

// The arguments of one addLogLine call, in the order the method takes them.
struct LogCall {
    std::string text;
    bool replaceLast;
    bool newLine;
};

// The calls run in order on one window; expected is the whole log afterwards, not only the last
// line.
struct LogCase {
    std::string name;
    std::vector<LogCall> calls;
    std::string expected;
};

// The rows fix what the two flags mean. With newLine the text goes after the last line; with
// replaceLast it takes the place of the last line, or starts the log if there is none; with
// neither it goes in before the current line, so a, b and then a plain c read a, c, b. The accent
// row needs lengths counted in characters: "é" is two bytes in UTF-8, and removing by bytes would
// eat into the line above.
const std::vector<LogCase> logCases = {
    {"ReplaceBeforeAnyLineInsertsAtStart", {{"a", true, false}}, "a\n"},
    {"NewLinesFollowEachOther", {{"a", false, true}, {"b", false, true}}, "a\nb\n"},
    {"ReplaceOverwritesTheLastNewLine",
     {{"a", false, true}, {"b", false, true}, {"c", true, false}},
     "a\nc\n"},
    {"ReplaceTwiceKeepsOneLine", {{"a", false, true}, {"b", true, false}, {"c", true, false}}, "c\n"},
    {"PlainCallInsertsBeforeTheCurrentLine",
     {{"a", false, true}, {"b", false, true}, {"c", false, false}},
     "a\nc\nb\n"},
    {"AccentsCountAsOneCharacter",
     {{"Téléchargé", false, true}, {"é", false, true}, {"x", true, false}},
     "Téléchargé\nx\n"},
};

// An entry with fixed date and category. The description holds an entity, so a test that looks for
// "Summary & text" also checks that it was decoded.
OrvaneRssItem newsItem(int number, const std::string& link) {
    OrvaneRssItem item;
    item.setTitle("Title " + std::to_string(number));
    item.setLink(link);
    item.setPubDate("Thu, 05 Mar 2009 10:00:00 +0100");
    item.setDescription("Summary &amp; text " + std::to_string(number));
    item.setCategory("Kelto");
    return item;
}

// GoogleTest finds this through the namespace of LogCase, so it has to stay beside the type; a
// failing row is then printed by its name.
void PrintTo(const LogCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

class AddLogLine : public GuiTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(AddLogLine, WritesTheExpectedText) {
    const LogCase& row = GetParam();
    // The calls and the reading are one step on the GUI thread. The text is compared as a whole,
    // so nothing else may have written to this log before.
    std::string text = onGui([this, &row] {
        for (const LogCall& call : row.calls)
            window().addLogLine(wxString::FromUTF8(call.text), call.replaceLast, call.newLine);
        return utf8(window().getLogText());
    });
    EXPECT_EQ(text, row.expected);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AddLogLine, ::testing::ValuesIn(logCases),
                         [](const auto& info) { return info.param.name; });

// Up-to-date is a final state for the gauge and its text: the later progress of 10 and the waiting
// text must both be ignored, which leaves 100 and "Up-to-date".
TEST_F(GuiTest, ProgressAfterUpToDateChangesNothing) {
    auto state = onGui([this] {
        window().setProgress(40);
        window().setUpToDate();
        window().setProgress(10);
        window().showPleaseWait("Please wait...");
        return std::make_pair(window().getGaugeValue(), utf8(window().getPercentText()));
    });
    EXPECT_EQ(state, std::make_pair(100, std::string("Up-to-date")));
}

TEST_F(GuiTest, SevenNewsItemsShowFiveWithTheirLinks) {
    std::vector<OrvaneRssItem> items;
    for (int i = 1; i <= 7; ++i)
        items.push_back(newsItem(i, "http://127.0.0.1/news/" + std::to_string(i)));
    send(makeEvent<EventNews>(EVT_UI_NEWS, items));
    auto state = onGui([this] {
        // The links are keyed by the position in the text where their title starts. They are
        // copied into a vector here, so that the test thread does not read the window's own
        // container.
        std::vector<std::pair<long, std::string>> links(window().getNewsLinks().begin(),
                                                        window().getNewsLinks().end());
        return std::make_pair(utf8(window().getNewsView().GetValue()), links);
    });
    const std::string& text = state.first;
    for (int i = 1; i <= 5; ++i) {
        // Title and date stand on one line with a space between: entry 1 reads "Title 1 5 Mar
        // 2009".
        EXPECT_NE(text.find("Title " + std::to_string(i) + " 5 Mar 2009"), std::string::npos) << i;
        EXPECT_NE(text.find("Summary & text " + std::to_string(i)), std::string::npos) << i;
    }
    EXPECT_EQ(text.find("Title 6"), std::string::npos);
    EXPECT_EQ(text.find("Title 7"), std::string::npos);
    EXPECT_LT(text.find("Title 1"), text.find("Title 5"));
    // Stops the test on a wrong count, since the lines below index the links.
    ASSERT_EQ(state.second.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state.second[i].second, "http://127.0.0.1/news/" + std::to_string(i + 1));

    // A click on the third title opens its link, through the real link event of the view.
    long third = state.second[2].first;
    onGui([this, third] {
        wxMouseEvent mouse(wxEVT_LEFT_DOWN);
        // The event covers the range of the clicked title: it starts at the position kept for the
        // link and ends 7 characters on, the length of "Title 3".
        wxTextUrlEvent click(window().getNewsView().GetId(), mouse, third, third + 7);
        click.SetEventObject(&window().getNewsView());
        window().getNewsView().GetEventHandler()->ProcessEvent(click);
        // A position without an entry opens nothing.
        window().openNewsLink(third + 1);
        return 0;
    });
    // One link in the list proves both halves: the click opened the third entry, and the position
    // just after its start, which is no key, opened nothing.
    EXPECT_EQ(openedLinks(), std::vector<std::string>{"http://127.0.0.1/news/3"});
}

// What a news entry shows: the title with its accents, the date as the player's language writes it (never
// a day and a month an English reader can swap), and dots only after a summary that was cut.
TEST_F(GuiTest, NewsKeepsAccentsDatesReadOneWayAndDotsOnlyWhereCut) {
    OrvaneRssItem whole = newsItem(1, "http://127.0.0.1/news/1");
    whole.setTitle("Mise \xC3\xA0 jour de l'\xC3\xA9t\xC3\xA9 \xE2\x80\x94 Kelto");
    whole.setPubDate("Mon, 05 Jan 2009 10:00:00 +0100");
    whole.setDescription("Short maintenance on Tuesday.");
    OrvaneRssItem cut = newsItem(2, "http://127.0.0.1/news/2");
    // 68 characters long, so it is cut: the view keeps the first 45, up to "a faster inst", and
    // adds three dots. The other summary has 29 characters and stays whole.
    cut.setDescription("New textures, a helper tool and a faster installer for every player.");
    struct Row {
        int language;
        const char* date;
    };
    // The 5th of January could be read as the 1st of May, so a swapped order would show here. Only
    // the first language writes the month as a word.
    const Row rows[] = {{0, "5 Jan 2009"}, {1, "5/1/2009"}, {3, "5.1.2009"}, {5, "5-1-2009"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.date);
        // The language is set before the news is sent, because the date is written into the view
        // when the entries arrive.
        onGui([&row] {
            setLanguageIndex(row.language);
            return 0;
        });
        send(makeEvent<EventNews>(EVT_UI_NEWS, std::vector<OrvaneRssItem>{whole, cut}));
        const std::string text = onGui([this] { return utf8(window().getNewsView().GetValue()); });
        EXPECT_NE(text.find("Mise \xC3\xA0 jour de l'\xC3\xA9t\xC3\xA9 \xE2\x80\x94 Kelto " +
                            std::string(row.date)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Short maintenance on Tuesday."), std::string::npos) << text;
        // Four dots: the full stop of the summary itself and the three that a cut would have
        // added.
        EXPECT_EQ(text.find("Tuesday...."), std::string::npos) << text;
        EXPECT_NE(text.find("New textures, a helper tool and a faster inst..."), std::string::npos) << text;
    }
    // The language index is shared by the whole process, so it is put back for the tests that
    // follow and look for English texts.
    onGui([] {
        setLanguageIndex(0);
        return 0;
    });
}

TEST_F(GuiTest, OnlyWebLinksAreOpened) {
    // Besides the two schemes to refuse, one link has its scheme in capitals, which still counts
    // as a web link, and one is empty, which opens nothing.
    std::vector<OrvaneRssItem> items = {newsItem(1, "file:///etc/passwd"), newsItem(2, "javascript:alert(1)"),
                                        newsItem(3, "HTTPS://127.0.0.1/ok"), newsItem(4, "")};
    send(makeEvent<EventNews>(EVT_UI_NEWS, items));
    onGui([this] {
        for (const auto& [position, link] : window().getNewsLinks())
            window().openNewsLink(position);
        return 0;
    });
    EXPECT_EQ(openedLinks(), std::vector<std::string>{"HTTPS://127.0.0.1/ok"});
    // A refused link is not dropped silently: the log keeps the reason and the address.
    EXPECT_NE(logText().find("Lien refuse (ni http ni https) : javascript:alert(1)"), std::string::npos);
    EXPECT_NE(logText().find("Lien refuse (ni http ni https) : file:///etc/passwd"), std::string::npos);
    for (auto [link, web] : std::vector<std::pair<std::string, bool>>{{"http://a/", true},
                                                                      {"https://a/", true},
                                                                      {"Http://a", true},
                                                                      {"ftp://a/", false},
                                                                      {"http:/a", false},
                                                                      {"httpx://a", false},
                                                                      {"", false},
                                                                      {"mailto:x@y", false}})
        EXPECT_EQ(Prompter::isWebLink(link), web) << link;
}

TEST_F(GuiTest, EmptyNewsListShowsNoNewsInGrey) {
    send(makeEvent<EventNews>(EVT_UI_NEWS, std::vector<OrvaneRssItem>{}));
    // The style is read at position 1, inside the words "No news", as the view holds nothing else.
    auto state = onGui([this] {
        wxRichTextAttr attributes;
        window().getNewsView().GetStyle(1, attributes);
        return std::make_pair(utf8(window().getNewsView().GetValue()), attributes.GetTextColour());
    });
    EXPECT_EQ(state.first, "No news");
    EXPECT_EQ(state.second, *wxLIGHT_GREY);
}

// Closing asks only while something runs; with nothing to lose (the game current, the update over, the
// countdown) the window closes at once.
TEST_F(GuiTest, CloseAsksOnlyWhileSomethingRuns) {
    send(EVT_UI_SHOW_WINDOW);
    struct Row {
        std::vector<int> events;
        bool asks;
    };
    // The rows share one window and the state carries over, so their order matters:
    // EVT_UI_DISABLE_PLAY makes the window ask again after a finished update, and
    // EVT_UI_READY_TO_PLAY alone takes that back. The first row sends nothing and checks the
    // window as it starts.
    const std::vector<Row> rows = {
        {{}, false},
        {{EVT_UI_NO_UPDATE}, false},
        {{EVT_UI_STATUS_UPDATING_GAME}, true},
        {{EVT_UI_STATUS_UPDATE_COMPLETE, EVT_UI_READY_TO_PLAY, EVT_UI_START_COUNTDOWN}, false},
        {{EVT_UI_DISABLE_PLAY}, true},
        {{EVT_UI_READY_TO_PLAY}, false},
        {{EVT_UI_STATUS_UPDATING_LAUNCHER}, true},
    };
    // With No as the answer, each attempt leaves exactly one trace: a box if the window asks, a
    // process end if it does not.
    answerBoxes([](const ShownBox&) { return wxNO; });
    for (const Row& row : rows) {
        // front() is not allowed on an empty list, hence the separate name for the first row.
        SCOPED_TRACE(row.events.empty() ? std::string("at start") : eventName(row.events.front()));
        for (int event : row.events)
            send(event);
        // The records grow over the whole test, so each row compares with the counts taken just
        // before its own attempt.
        const std::size_t boxesBefore = boxes().size();
        const std::size_t endsBefore = endedProcesses().size();
        onGui([this] {
            window().Close();
            return 0;
        });
        EXPECT_EQ(boxes().size(), boxesBefore + (row.asks ? 1 : 0));
        EXPECT_EQ(endedProcesses().size(), endsBefore + (row.asks ? 0 : 1));
    }
}

TEST_F(GuiTest, CloseQuestionKeepsTheWindowOnNoAndEndsTheProcessOnYes) {
    send(EVT_UI_SHOW_WINDOW);
    send(EVT_UI_STATUS_UPDATING_GAME);
    answerBoxes([](const ShownBox&) { return wxNO; });
    // The box is answered while Close runs, so the window's state can be read in the same step.
    EXPECT_TRUE(onGui([this] {
        window().Close();
        return window().IsShown();
    }));
    EXPECT_TRUE(endedProcesses().empty());
    answerBoxes([](const ShownBox&) { return wxYES; });
    onGui([this] {
        window().Close();
        return 0;
    });
    EXPECT_EQ(endedProcesses(), std::vector<int>{0});
    // Two boxes, one for each attempt. The count is asserted first because the lines below index
    // the list.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, "Do you want to close this application?");
    EXPECT_EQ(boxes()[0].caption, "Kelto");
    EXPECT_TRUE(boxes()[0].hasParent);
    EXPECT_NE(boxes()[0].style & wxYES_NO, 0);
}

// The everyday start: the game is current, Play is usable at once and starts it.
TEST_F(GuiTest, PlayButtonPostsThePlayRequest) {
    send(EVT_UI_SHOW_WINDOW);
    send(EVT_UI_NO_UPDATE);
    bool enabled = onGui([this] {
        bool usable = false;
        wxCommandEvent click(wxEVT_BUTTON);
        // The controls are children of the window's first child. The button is found by its
        // English label; if there is none, usable stays false, nothing is posted and both
        // expectations fail.
        for (wxWindow* child : window().GetChildren().front()->GetChildren()) {
            auto* button = dynamic_cast<wxButton*>(child);
            if (button != nullptr && button->GetLabel() == "Play") {
                // Read before the click, and needed on its own: an event handed straight to the
                // handler would reach it even if the button were disabled.
                usable = button->IsEnabled();
                click.SetEventObject(button);
                click.SetId(button->GetId());
                button->GetEventHandler()->ProcessEvent(click);
            }
        }
        return usable;
    });
    EXPECT_TRUE(enabled);
    EXPECT_EQ(posted(), std::vector<int>{EVT_PLAY});
}

// The sequence may read the feed more than once in a run: the view shows the last reading only, and its
// links are that reading's.
TEST_F(GuiTest, EachNewsReadingReplacesTheView) {
    // The empty reading comes first so that a leftover "No news" would show, then two entries,
    // then a single one that must be all that remains.
    const std::vector<std::vector<OrvaneRssItem>> readings = {
        {},
        {newsItem(1, "http://127.0.0.1/news/1"), newsItem(2, "http://127.0.0.1/news/2")},
        {newsItem(3, "http://127.0.0.1/news/3")},
    };
    for (const auto& items : readings)
        send(makeEvent<EventNews>(EVT_UI_NEWS, items));
    auto state = onGui([this] {
        std::vector<std::string> links;
        for (const auto& entry : window().getNewsLinks())
            links.push_back(entry.second);
        return std::make_pair(utf8(window().getNewsView().GetValue()), links);
    });
    EXPECT_EQ(state.first.find("No news"), std::string::npos) << state.first;
    EXPECT_EQ(state.first.find("Title 1"), std::string::npos) << state.first;
    // The first and last finds agree when the title appears once. They would also agree if it were
    // absent, which the next line rules out.
    EXPECT_EQ(state.first.find("Title 3"), state.first.rfind("Title 3")) << state.first;
    EXPECT_NE(state.first.find("Title 3 5 Mar 2009"), std::string::npos) << state.first;
    EXPECT_EQ(state.second, std::vector<std::string>{"http://127.0.0.1/news/3"});
}

// A news title looks like the link it is: in the link colour and underlined, unlike its summary.
TEST_F(GuiTest, NewsTitlesLookLikeLinks) {
    send(makeEvent<EventNews>(EVT_UI_NEWS,
                              std::vector<OrvaneRssItem>{newsItem(1, "http://127.0.0.1/news/1")}));
    auto styles = onGui([this] {
        wxRichTextCtrl& view = window().getNewsView();
        const wxString text = view.GetValue();
        wxRichTextAttr title;
        wxRichTextAttr summary;
        // One character past the start of each text, so that the style read belongs to the title
        // or the summary itself and not to what comes before it.
        view.GetStyle(text.Find("Title 1") + 1, title);
        view.GetStyle(text.Find("Summary") + 1, summary);
        return std::make_tuple(title.GetTextColour(), title.GetFontUnderlined(), summary.GetTextColour(),
                               summary.GetFontUnderlined());
    });
    EXPECT_NE(std::get<0>(styles), std::get<2>(styles)) << "the title has the summary's colour";
    EXPECT_NE(std::get<0>(styles), *wxBLACK);
    EXPECT_TRUE(std::get<1>(styles));
    EXPECT_FALSE(std::get<3>(styles));
}

// The text beside the gauge ("0%", "Please wait...", "Up-to-date", in every language) starts close to the
// gauge and ends clear of the window's edge.
TEST_F(GuiTest, PercentTextSitsBesideTheGaugeClearOfTheEdge) {
    // Problems are gathered as text instead of checked one by one, so a failure names each wrong
    // text with its distance in pixels.
    auto problems = onGui([this] {
        std::vector<std::string> found;
        const wxStaticText& label = window().getPercentLabel();
        const wxRect gauge = window().getGauge().GetRect();
        const wxRect place = label.GetRect();
        const int edge = label.GetParent()->GetClientSize().GetWidth();
        // Neither bit set means the label draws from its left edge, the case start is first set
        // for.
        const long alignment = label.GetWindowStyle() & (wxALIGN_RIGHT | wxALIGN_CENTER_HORIZONTAL);
        std::vector<wxString> shown = {"0%", "100%"};
        // Each of these constants holds its translations in one string, parted by "|", so all
        // languages are measured whatever the current one is. The '\0' switches off the escape
        // character of wxSplit.
        for (const char* text : {Texts::pleaseWait, Texts::upToDate})
            for (const wxString& part : wxSplit(wxString::FromUTF8(text), '|', '\0'))
                shown.push_back(part);
        for (const wxString& text : shown) {
            const int width = label.GetTextExtent(text).GetWidth();
            // Where the label draws the text, as its alignment places it.
            int start = place.GetLeft();
            // GetRight is the last pixel inside the rectangle, hence the + 1. A label from 300
            // with a width of 80 has its right at 379, so a text 30 wide starts at 380 - 30 = 350.
            if (alignment & wxALIGN_RIGHT)
                start = place.GetRight() + 1 - width;
            else if (alignment & wxALIGN_CENTER_HORIZONTAL)
                start = place.GetLeft() + (place.GetWidth() - width) / 2;
            const std::string name = utf8(text);
            if (width > place.GetWidth())
                found.push_back(name + ": clipped");
            // The gap runs from the first pixel after the gauge and may be at most 16. With the
            // gauge ending at pixel 289, a text starting at 350 is 60 away and is reported.
            if (start - (gauge.GetRight() + 1) > 16)
                found.push_back(name + ": " + std::to_string(start - gauge.GetRight() - 1) +
                                " px from the gauge");
            // At least 8 pixels must stay free: in a client area 400 wide, a text ending at 392
            // passes and one ending at 393 does not.
            if (edge - (start + width) < 8)
                found.push_back(name + ": " + std::to_string(edge - start - width) + " px from the edge");
        }
        return found;
    });
    EXPECT_EQ(problems, std::vector<std::string>{});
}

} // namespace Dravik::Test
