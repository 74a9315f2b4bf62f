/*
 * Fills a hand-built options bar through createOptionsPages and checks the buttons, their pages
 * and the page shown first. The fixture makes the bar with its two outlets, plus a recorder that
 * receives the buttons' actions. A button sends its setter while it is being created, so the
 * recorded calls show both the starting states and the order of creation. Time passes only when a
 * test advances the manual clock, so a page slide can be looked at before and after it ends.
 */
#include "optionsbar/OptionsCatalogue.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/ObjectClass.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TempDirectory.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/PageControl.h"
#include "optionsbar/MenuScrollView.h"
#include "optionsbar/OptionsPageView.h"
#include "optionsbar/ScrollerButton.h"
#include "optionsbar/ScrollerButtonDelegate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace kit;
using namespace lumivane;

namespace {

const char* const setters[] = { "setPreviewState:", "setColorStatus:", "setBurstStatus:", "setTimerStatus:",
    "setLevelStatus:", "setZoomStatus:", "setRotateStatus:", "setSizeStatus:", "setTouchRingSize:", "setQuietStatus:" };

// Answers the ten setters by name and records each with the state the button reports.
class SetterRecorder final : public Object, public ScrollerButtonDelegate {
public:
    // The table is built on the first call and shared by all recorders. Each handler is given the
    // recorder it acts on as self, so no instance is captured.
    static const ObjectClass& staticObjectClass()
    {
        static const ObjectClass table = [] {
            auto builder = ObjectClass::define<SetterRecorder>("SetterRecorder");
            for (const char* name : setters) {
                // The name is captured by value because the loop variable is gone when the handler
                // runs; the pointer stays valid since it points to a string literal.
                builder.selector(name, [name](SetterRecorder& self, Object* sender) {
                    auto* button = dynamic_cast<ScrollerButton*>(sender);
                    // States count from 0, so -1 can only mean that the sender was not a
                    // ScrollerButton.
                    self.calls.emplace_back(name, button ? button->getCurrentState() : -1);
                });
            }
            return ObjectClass(builder);
        }();
        return table;
    }
    const ObjectClass& objectClass() const override { return staticObjectClass(); }
    bool getTipsShowState() override { return false; }
    void showOptionsLabel(const std::string&) override { }
    void hideOptionsLabel() override { }

    std::vector<std::pair<std::string, int>> calls;
};

class OptionsCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = RunLoop::makeMain(std::make_shared<ManualClock>());
        defaults = std::make_unique<UserDefaults>(folder.path(), "lumivane");
        bar = MenuScrollView::create({ 0, 250, 320, 177 });
        holder = TransitionView::create({ 20, 94, 280, 66 });
        indicator = PageControl::create({ 110, 160, 100, 14 });
        bar->addSubview(holder);
        bar->addSubview(indicator);
        // No nib is loaded here, so the outlets are connected by hand, and before awakeFromNib,
        // which by convention runs with its outlets in place.
        bar->setOutlet("buttonHolder", holder);
        bar->setOutlet("pageIndicator", indicator);
        bar->awakeFromNib();
        target = std::make_shared<SetterRecorder>();
    }
    // Runs off pending timers and animations while the bar, the holder and the target are still
    // alive.
    void TearDown() override { loop->advance(Seconds(5)); }
    // A page or place that does not exist throws from at(); a subview of another class gives null.
    ScrollerButton* buttonAt(size_t page, size_t place) const
    {
        return dynamic_cast<ScrollerButton*>(bar->getPages().at(page)->subviews().at(place).get());
    }

    TempDirectory folder;
    std::shared_ptr<RunLoop> loop;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<MenuScrollView> bar;
    std::shared_ptr<TransitionView> holder;
    std::shared_ptr<PageControl> indicator;
    std::shared_ptr<SetterRecorder> target;
};

TEST_F(OptionsCatalogueTest, TenButtonsOnThreePagesSendTheirSettersOnceInTheOrderOfCreation)
{
    OptionSavedStates saved;
    saved.previewState = 2;
    saved.colorStatus = 2;
    saved.sizeStatus = 7; // out of range: the button starts at 0 and says so
    saved.soundStatus = -1;
    // The touch ring size is read from the user defaults, not from the saved states, and comes
    // back below as setTouchRingSize: with 1.
    defaults->setInteger("TouchRingSize", 1);
    ScrollerButton* quickView = createOptionsPages(*bar, *target, saved, *defaults);

    // Creation order is not page order: the preview setter is sent first, though its button opens
    // the third page.
    const std::vector<std::pair<std::string, int>> expected = { { "setPreviewState:", 2 }, { "setColorStatus:", 2 },
        { "setBurstStatus:", 0 }, { "setTimerStatus:", 0 }, { "setLevelStatus:", 0 }, { "setZoomStatus:", 0 },
        { "setRotateStatus:", 0 }, { "setSizeStatus:", 0 }, { "setTouchRingSize:", 1 }, { "setQuietStatus:", 0 } };
    EXPECT_EQ(target->calls, expected);

    ASSERT_EQ(bar->getPages().size(), 3u);
    EXPECT_EQ(indicator->numberOfPages(), 3);
    // Title key and number of states of each button, page by page: 4 + 3 + 3 buttons.
    const std::vector<std::vector<std::pair<std::string, int>>> layout = {
        { { "COLORMODETIPTITLE", 7 }, { "BURSTCAPTIPTITLE", 2 }, { "DELAYTIMERTIPTITLE", 4 },
            { "LEVELAIDTIPTITLE", 2 } },
        { { "IMAGEZOOMTIPTITLE", 2 }, { "AUTOROTATIONTIPTITLE", 2 }, { "IMAGESIZETIPTITLE", 3 } },
        { { "PREVIEWLOCTIPTITLE", 3 }, { "TOUCHSENSITIVITYAREATIPTITLE", 3 }, { "QUIETMODETIPTITLE", 2 } },
    };
    auto& bundle = Bundle::mainBundle();
    for (size_t page = 0; page < layout.size(); ++page) {
        EXPECT_EQ(bar->getPages()[page]->frame(), bar->optionsRect());
        ASSERT_EQ(bar->getPages()[page]->subviews().size(), layout[page].size());
        for (size_t place = 0; place < layout[page].size(); ++place) {
            auto* button = buttonAt(page, place);
            ASSERT_TRUE(button);
            EXPECT_EQ(button->title(), bundle.localizedString(layout[page][place].first, "")) << page << place;
            EXPECT_EQ(button->numberOfStates(), layout[page][place].second) << page << place;
            EXPECT_EQ(button->bounds(), (Rect { 0, 0, 70, 40 }));
            for (const auto& image : button->images())
                EXPECT_TRUE(image->image()) << layout[page][place].first;
        }
    }
    EXPECT_EQ(quickView, buttonAt(2, 0));
    EXPECT_EQ(quickView->toolTips()[2], bundle.localizedString("PREVIEWLOCRIGHT", ""));
    // The first state images of the options whose state 0 is on.
    EXPECT_EQ(buttonAt(1, 0)->images()[0]->image()->resourceName(), "sb_zoom-on");
    EXPECT_EQ(buttonAt(1, 1)->images()[0]->image()->resourceName(), "sb_rotate-on");
}

TEST_F(OptionsCatalogueTest, TheSavedPageIsShownAfterItsSlide)
{
    struct Case {
        const char* stored; // null: missing
        int page;
    };
    // With three pages the last index is 2, so a stored "5" ends at page 2, while text that is no
    // number gives page 0.
    for (Case c : { Case { nullptr, 0 }, Case { "2", 2 }, Case { "5", 2 }, Case { "junk", 0 } }) {
        // The framework has already run SetUp once; running it again gives each case a new loop,
        // bar and target. The folder is not remade, so the missing case has to come first, before
        // a page number is stored.
        SetUp();
        if (c.stored)
            defaults->setString("OptionsBarPageNumber", c.stored);
        createOptionsPages(*bar, *target, {}, *defaults);
        auto slide = holder->layer().animationForKey(std::string(TransitionView::animationKey));
        ASSERT_TRUE(slide);
        EXPECT_EQ(slide->type(), c.page == 0 ? TransitionType::Fade : TransitionType::Push) << c.page;
        // The slide is already on the layer, but the page number changes only when it ends, which
        // 0.3 s is enough for.
        EXPECT_EQ(bar->currentPageNumber(), 0);
        loop->advance(Seconds(0.3));
        EXPECT_EQ(bar->currentPageNumber(), c.page) << (c.stored ? c.stored : "missing");
        ASSERT_EQ(holder->subviews().size(), 1u);
        EXPECT_EQ(holder->subviews()[0], bar->getPages()[size_t(c.page)]);
        TearDown();
    }
}

}
