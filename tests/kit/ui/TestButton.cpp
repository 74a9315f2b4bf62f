#include "kit/ui/Button.h"

#include "kit/graphics/PixelHelpers.h"
#include "support/ViewCanvas.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

using namespace kit;

namespace {

using kit::test::solidImage;

using Pixel = test_support::Rgb;
using Canvas = test_support::ViewCanvas;

}

TEST(Button, StatesWithoutATitleOfTheirOwnShowTheNormalOne)
{
    // The delete tab's e-mail button: its own disabled title, the normal one otherwise.
    auto button = Button::create({ 0, 0, 60, 44 });
    button->setTitle("Email", ControlState::Normal);
    button->setTitle("Saving..", ControlState::Disabled);
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Saving..");
    button->setEnabled(true);
    EXPECT_EQ(button->currentTitle(), "Email");
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "Email");
    EXPECT_EQ(button->titleForState(ControlState::Selected), "Email");

    nlohmann::json json;
    button->setHighlighted(false);
    button->setEnabled(false);
    button->dumpProperties(json);
    EXPECT_EQ(json["class"], "UIButton");
    EXPECT_EQ(json["title"], "Saving..");
    EXPECT_EQ(json["titles"], (nlohmann::json { { "normal", "Email" }, { "disabled", "Saving.." } }));
    EXPECT_EQ(json["enabled"], false);
}

TEST(Button, DrawsTheBackgroundImageOfItsStateScaledToTheBounds)
{
    auto button = Button::create({ 0, 0, 60, 44 });
    button->setBackgroundImage(solidImage(4, 4, { 255, 0, 0 }), ControlState::Normal);
    button->setBackgroundImage(solidImage(4, 4, { 0, 255, 0 }), ControlState::Highlighted);
    struct Case {
        bool highlighted, enabled;
        Pixel expected;
    } cases[] = {
        { false, true, { 255, 0, 0 } }, { true, true, { 0, 255, 0 } },
        { false, false, { 255, 0, 0 } }, // no disabled image: the normal one
    };
    for (auto& c : cases) {
        button->setEnabled(c.enabled);
        button->setHighlighted(c.highlighted);
        Canvas canvas(*button, Color::blackColor());
        for (auto [x, y] : { std::pair { 1, 1 }, std::pair { 58, 42 }, std::pair { 30, 22 } }) {
            Pixel p = canvas.at(x, y);
            EXPECT_NEAR(p.r, c.expected.r, 2) << x << "," << y;
            EXPECT_NEAR(p.g, c.expected.g, 2) << x << "," << y;
        }
    }
    button->setBackgroundImage(nullptr, ControlState::Highlighted);
    button->setEnabled(true);
    button->setHighlighted(true);
    EXPECT_EQ(button->currentBackgroundImage(), button->backgroundImageForState(ControlState::Normal));
}

TEST(Button, ARoundedRectButtonDrawsAWhiteBodyWithItsTitleCentred)
{
    auto button = Button::buttonWithType(ButtonType::RoundedRect);
    button->setFrame({ 0, 0, 120, 40 });
    button->setTitle("HELP", ControlState::Normal);
    Canvas canvas(*button, Color::blackColor());
    Pixel body = canvas.at(10, 20);
    EXPECT_GT(body.r, 250);
    EXPECT_GT(body.b, 250);
    Pixel corner = canvas.at(0, 0); // outside the rounded corner
    EXPECT_LT(corner.r, 40);

    // The title's ink is dark blue, centred on the button.
    Rect title = button->titleRect();
    EXPECT_NEAR(title.midX(), 60, 1);
    EXPECT_NEAR(title.midY(), 20, 1);
    int inkLeft = 120, inkRight = -1;
    for (int x = 0; x < 120; ++x) {
        for (int y = 5; y < 35; ++y) {
            Pixel p = canvas.at(x, y);
            if (p.r < 150 && p.b > p.r) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    }
    ASSERT_GT(inkRight, inkLeft);
    EXPECT_NEAR((inkLeft + inkRight) / 2.0, 60, 3);
}

TEST(Button, ImageAndTitleAreCentredSideBySide)
{
    auto button = Button::create({ 0, 0, 200, 50 });
    button->setImage(solidImage(20, 10, { 0, 0, 255 }), ControlState::Normal);
    button->setTitle("Title", ControlState::Normal);
    Rect image = button->imageRect();
    Rect title = button->titleRect();
    EXPECT_EQ(image.size, (Size { 20, 10 }));
    EXPECT_NEAR(image.midY(), 25, 0.01);
    EXPECT_NEAR(image.maxX(), title.minX(), 0.01);
    EXPECT_NEAR((image.minX() + title.maxX()) / 2, 100, 0.01);

    // An image larger than the button is scaled down to fit, keeping its shape.
    button->setImage(solidImage(400, 50, { 0, 0, 255 }), ControlState::Normal);
    button->setTitle("", ControlState::Normal);
    EXPECT_EQ(button->imageRect(), (Rect { 0, 12.5, 200, 25 }));
}
