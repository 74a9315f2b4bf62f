// The string tables of the options bar and the navigation bar: every key of the English
// table has a text in each translation, and the texts fit into the tips' HTML as they stand.

#include "kit/foundation/Bundle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/StringsTable.h"
#include "kit/ui/HtmlView.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kit;

namespace {

std::map<std::string, std::string> readTable(const std::string& language)
{
    auto path = Bundle::mainBundle().resourcePath() / (language + ".lproj") / "Localizable.strings";
    auto data = FileManager::defaultManager().readFile(path);
    EXPECT_TRUE(data) << path;
    if (!data)
        return {};
    auto table = parseStringsTable(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    EXPECT_TRUE(table) << path << ": " << (table ? "" : table.error());
    return table ? table.releaseValue() : std::map<std::string, std::string> {};
}

}

TEST(LocalizedTexts, EveryTranslationHasTheBarsKeysAsPlainText)
{
    // The navigation bar's buttons, then each option's title and state names.
    const char* keys[] = { "INFOBUTTON", "ALBUMBUTTON", "CAMERABUTTON", "COLORMODETIPTITLE", "FULLCOLORTIP",
        "GRAYSCALETIP", "SEPIATIP", "NEGATIVETIP", "REDTIP", "GREENTIP", "BLUETIP", "BURSTCAPTIPTITLE", "BURSTCAPOFF",
        "BURSTCAPON", "DELAYTIMERTIPTITLE", "DELAYTIMEROFF", "DELAYTIMER2SEC", "DELAYTIMER5SEC", "DELAYTIMER10SEC",
        "LEVELAIDTIPTITLE", "LEVELAIDOFF", "LEVELAIDON", "IMAGEZOOMTIPTITLE", "IMAGEZOOMON", "IMAGEZOOMOFF",
        "AUTOROTATIONTIPTITLE", "AUTOROTATIONON", "AUTOROTATIONOFF", "IMAGESIZETIPTITLE", "IMAGESIZELARGE",
        "IMAGESIZEMEDIUM", "IMAGESIZESMALL", "PREVIEWLOCTIPTITLE", "PREVIEWLOCOFF", "PREVIEWLOCLEFT", "PREVIEWLOCRIGHT",
        "TOUCHSENSITIVITYAREATIPTITLE", "TOUCHSENSITIVITYAREASMALL", "TOUCHSENSITIVITYAREAMEDIUM",
        "TOUCHSENSITIVITYAREALARGE", "QUIETMODETIPTITLE", "QUIETMODEOFF", "QUIETMODEON" };
    auto english = readTable("en");
    for (const char* language : { "en", "ja", "zh-Hans", "zh-Hant" }) {
        SCOPED_TRACE(language);
        auto table = readTable(language);
        for (const char* key : keys) {
            auto it = table.find(key);
            if (it == table.end()) {
                ADD_FAILURE() << "no text for " << key;
                continue;
            }
            EXPECT_FALSE(it->second.empty()) << key;
            if (std::string_view(language) != "en") {
                EXPECT_NE(it->second, english[key]) << key << " is the English text";
            }
            // Set into the tip's HTML unescaped: markup or an entity would change it.
            EXPECT_EQ(it->second.find_first_of("<>&"), std::string::npos) << key;
            EXPECT_EQ(it->second.find('%'), std::string::npos) << key << ": no format specifiers in these texts";
        }
        for (const auto& entry : table)
            EXPECT_TRUE(english.contains(entry.first)) << entry.first << " is not a key of the English table";
    }
}

TEST(LocalizedTexts, TheUsersLanguagePicksItsTable)
{
    auto& bundle = Bundle::mainBundle();
    struct Case {
        const char* code;
        const char* camera;
    };
    for (Case c : { Case { "ja", "カメラ" }, Case { "ja_JP.UTF-8", "カメラ" }, Case { "zh-Hans", "相机" },
             Case { "zh_CN", "相机" }, Case { "zh", "相机" }, Case { "zh_TW", "相機" }, Case { "zh_HK", "相機" },
             Case { "zh-Hant", "相機" }, Case { "fr", "Camera" } }) {
        bundle.setPreferredLanguage(c.code);
        EXPECT_EQ(bundle.localizedString("CAMERABUTTON", ""), c.camera) << c.code;
    }
    bundle.setPreferredLanguage({});
}

namespace {

// A tip as the option buttons build it: the title, then every state name, the current one
// highlighted (here the first, the highlight changes only the colour).
std::string tipHTML(const std::string& title, const std::vector<std::string>& states)
{
    std::string html = "<font face=\"Helvetica\" color=\"#C0C0C0\"><center><h3><font color=\"FFFFFF\">" + title
        + "</font></h3><strong>";
    for (size_t i = 0; i < states.size(); ++i) {
        html += i == 0 ? "<font color=\"00AEEF\">" + states[i] + "</font>" : states[i];
        if (i + 1 < states.size())
            html += " &#x22C5; ";
    }
    return html + "</strong></center></font>";
}

}

// The tip area is the top 90 points of the bar, 320 wide: room for the title and two lines
// of state names. Every option's state names take at most two lines in every language, in
// the text view's own font (the bar may only make it smaller).
TEST(LocalizedTexts, EveryTipsStatesFitInTwoLines)
{
    const std::vector<std::pair<const char*, std::vector<const char*>>> options = {
        { "COLORMODETIPTITLE",
            { "FULLCOLORTIP", "GRAYSCALETIP", "SEPIATIP", "NEGATIVETIP", "REDTIP", "GREENTIP", "BLUETIP" } },
        { "BURSTCAPTIPTITLE", { "BURSTCAPOFF", "BURSTCAPON" } },
        { "DELAYTIMERTIPTITLE", { "DELAYTIMEROFF", "DELAYTIMER2SEC", "DELAYTIMER5SEC", "DELAYTIMER10SEC" } },
        { "LEVELAIDTIPTITLE", { "LEVELAIDOFF", "LEVELAIDON" } },
        { "IMAGEZOOMTIPTITLE", { "IMAGEZOOMON", "IMAGEZOOMOFF" } },
        { "AUTOROTATIONTIPTITLE", { "AUTOROTATIONON", "AUTOROTATIONOFF" } },
        { "IMAGESIZETIPTITLE", { "IMAGESIZELARGE", "IMAGESIZEMEDIUM", "IMAGESIZESMALL" } },
        { "PREVIEWLOCTIPTITLE", { "PREVIEWLOCOFF", "PREVIEWLOCLEFT", "PREVIEWLOCRIGHT" } },
        { "TOUCHSENSITIVITYAREATIPTITLE",
            { "TOUCHSENSITIVITYAREASMALL", "TOUCHSENSITIVITYAREAMEDIUM", "TOUCHSENSITIVITYAREALARGE" } },
        { "QUIETMODETIPTITLE", { "QUIETMODEOFF", "QUIETMODEON" } },
    };
    auto loop = RunLoop::makeMain(std::make_shared<ManualClock>());
    auto& bundle = Bundle::mainBundle();
    auto height = [](const std::string& html) {
        auto view = TextView::create({ 0, 0, 320, 90 });
        view->setContentToHTMLString(html);
        return view->contentHeight();
    };
    for (const char* language : { "en", "ja", "zh-Hans", "zh-Hant" }) {
        bundle.setPreferredLanguage(language);
        for (const auto& [titleKey, keys] : options) {
            std::string title = bundle.localizedString(titleKey, "");
            std::vector<std::string> states;
            for (const char* key : keys)
                states.push_back(bundle.localizedString(key, ""));
            // Two lines of the same text, as high as two lines of the tip may be.
            double twoLines = height(tipHTML(title, { states[0] + "<br>" + states[0] }));
            double tip = height(tipHTML(title, states));
            EXPECT_LE(tip, twoLines) << language << ": " << titleKey << ": " << title;
        }
    }
    bundle.setPreferredLanguage({});
}
