/*
 * Checks that the locale in `LC_ALL` picks the right translation and that translated texts reach
 * the window, its notebook tabs and the message boxes. The language index is global state shared
 * by the tests, so those that change it directly put it back to 0. Where the GUI itself must start
 * in another language, the fixture sets the variable before the GUI exists.
 */
#include "ui/GuiFixture.h"

#include "core/Localise.h"
#include "ui/wx/wxTexts.h"

#include <cstdlib>

namespace Dravik::Test {

namespace {

// The toolkit reads the system language from the environment; the GUI starts in French.
class FrenchGui : public GuiTest {
protected:
    void SetUp() override {
        ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
        // Has to follow the `setenv`, because the language is chosen while the GUI starts.
        GuiTest::SetUp();
    }
    void TearDown() override {
        // The GUI goes first, so it keeps one locale for its whole life.
        GuiTest::TearDown();
        ::unsetenv("LC_ALL");
    }
};

} // namespace

// Texts a file name or a value follows end with a blank in every language ("Installing kelto_1.1.7z").
TEST(Texts, PrefixesEndWithABlankInEveryLanguage) {
    for (const char* prefix : {Texts::installing, Texts::downloading, Texts::downloadSpeed}) {
        for (int language = 0; language < 7; ++language) {
            setLanguageIndex(language);
            const std::string text = localise(prefix);
            EXPECT_TRUE(!text.empty() && text.back() == ' ') << "\"" << text << "\" in language " << language;
        }
    }
    setLanguageIndex(0);
}

// The language decides, not the country: fr_CA gives 1 like fr_FR. A language without a
// translation, such as sv_SE, falls back to 0.
TEST_F(GuiTest, SystemLanguageChoosesTheTranslation) {
    struct Row {
        const char* locale;
        int index;
    };
    const std::vector<Row> rows = {
        {"fr_FR.UTF-8", 1}, {"fr_CA.UTF-8", 1}, {"es_ES.UTF-8", 2}, {"de_DE.UTF-8", 3},
        {"it_IT.UTF-8", 4}, {"nl_NL.UTF-8", 5}, {"pt_BR.UTF-8", 6}, {"pt_PT.UTF-8", 6},
        {"en_US.UTF-8", 0}, {"sv_SE.UTF-8", 0}, {"C", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        int index = onGui([&row] {
            ::setenv("LC_ALL", row.locale, 1);
            detectLanguage();
            int found = getLanguageIndex();
            ::unsetenv("LC_ALL");
            return found;
        });
        EXPECT_EQ(index, row.index);
    }
    onGui([] {
        setLanguageIndex(0);
        return 0;
    });
}

TEST_F(FrenchGui, WindowAndMessagesSpeakFrench) {
    EXPECT_EQ(getLanguageIndex(), 1);
    auto labels = onGui([this] {
        return std::make_tuple(utf8(window().getPlayLabel()), utf8(window().getNotebook().GetPageText(0)),
                               utf8(window().getNotebook().GetPageText(1)));
    });
    EXPECT_EQ(labels,
              std::make_tuple(std::string("Jouer"), std::string("Journal"), std::string("Actualités")));

    send(makeEvent(EVT_UI_STATUS_UPDATE_COMPLETE));
    send(makeEvent(EVT_UI_START_COUNTDOWN));
    auto state = onGui([this] {
        // One tick is enough to show the countdown at its start, 5 seconds, in both the status
        // text and the button.
        tickTimer(60000);
        return std::make_tuple(utf8(window().getStatusText()), utf8(window().getPercentText()),
                               utf8(window().getPlayLabel()));
    });
    EXPECT_EQ(state, std::make_tuple(std::string("Mise à jour terminée · Kelto démarre dans 5 s"),
                                     std::string("A jour"), std::string("Jouer (5)")));

    // 2048 bytes are shown as "2 ko", so the unit is 1024 bytes.
    send(makeEvent<EventInteger64>(EVT_UI_DISK_SPACE_LOW, 2048));
    // Lets the GUI thread handle the question before the boxes are counted.
    onGui([] { return 0; });
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "Attention : votre espace disque est peut-être insuffisant. (2 ko manquants) \n"
              " Voulez-vous continuer malgré le risque d'échec de l'installation ? ");
}

} // namespace Dravik::Test
