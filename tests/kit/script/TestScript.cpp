#include "kit/script/Script.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

ScriptCommand parseOne(std::string_view text)
{
    auto script = parseScript(text);
    EXPECT_TRUE(script.ok()) << (script.ok() ? "" : script.error());
    if (!script.ok() || script->commands.size() != 1) {
        ADD_FAILURE() << "expected one command from: " << text;
        return {};
    }
    return script->commands[0];
}

}

TEST(Script, ParsesEveryCommandWithItsArguments)
{
    using K = ScriptCommandKind;
    auto c = parseOne("wait 0.25");
    EXPECT_EQ(c.kind, K::Wait);
    EXPECT_DOUBLE_EQ(c.duration.count(), 0.25);

    EXPECT_EQ(parseOne("wait-saved").kind, K::WaitSaved);

    c = parseOne("touch down 3 10.5 -2");
    EXPECT_EQ(c.kind, K::TouchDown);
    EXPECT_EQ(c.touchId, 3);
    EXPECT_EQ(c.point, (Point { 10.5, -2 }));

    c = parseOne("tap 160 240");
    EXPECT_EQ(c.kind, K::Tap);
    EXPECT_EQ(c.point, (Point { 160, 240 }));

    c = parseOne("hold 1 2 .5");
    EXPECT_EQ(c.kind, K::Hold);
    EXPECT_DOUBLE_EQ(c.duration.count(), 0.5);

    c = parseOne("drag 1 2 3 4 5e-1");
    EXPECT_EQ(c.kind, K::Drag);
    EXPECT_EQ(c.point, (Point { 1, 2 }));
    EXPECT_EQ(c.endPoint, (Point { 3, 4 }));
    EXPECT_DOUBLE_EQ(c.duration.count(), 0.5);

    c = parseOne("pinch 160 240 50 150 1");
    EXPECT_EQ(c.kind, K::Pinch);
    EXPECT_EQ(c.point, (Point { 160, 240 }));
    EXPECT_EQ(c.startDistance, 50);
    EXPECT_EQ(c.endDistance, 150);

    EXPECT_EQ(parseOne("volume up").kind, K::VolumeUp);
    EXPECT_EQ(parseOne("volume down").kind, K::VolumeDown);
    EXPECT_EQ(parseOne("orientation 6").orientation, 6);
    EXPECT_EQ(parseOne("memory-warning").kind, K::MemoryWarning);
    EXPECT_EQ(parseOne("resign-active").kind, K::ResignActive);

    c = parseOne("location -33.8688 151.2093 65");
    EXPECT_EQ(c.kind, K::Location);
    EXPECT_DOUBLE_EQ(c.latitude, -33.8688);
    EXPECT_DOUBLE_EQ(c.longitude, 151.2093);
    EXPECT_DOUBLE_EQ(c.accuracy, 65);
    // A negative accuracy is an invalid fix, which a location service delivers too.
    EXPECT_DOUBLE_EQ(parseOne("location 1 2 -1").accuracy, -1);
    EXPECT_DOUBLE_EQ(parseOne("location 1 2 1e12").accuracy, 1e12);

    EXPECT_EQ(parseOne("location-fail").kind, K::LocationFail);
    c = parseOne("option color 6");
    EXPECT_EQ(c.kind, K::Option);
    EXPECT_EQ(c.option, "color");
    EXPECT_EQ(c.optionState, 6);
    EXPECT_EQ(parseOne("screenshot a.png").file, "a.png");
    EXPECT_EQ(parseOne("dump tree.json").kind, K::Dump);
    EXPECT_EQ(parseOne("quit").kind, K::Quit);
}

TEST(Script, SkipsCommentsAndBlankLinesAndCountsEveryLine)
{
    // A # inside a word is part of the word, not a comment.
    auto script = parseScript("# a test\r\n\r\n   \twait 1   # settle\r\ntap 1 2#3\n");
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), "script:4: tap: Y is not a number: '2#3'");

    script = parseScript("\xEF\xBB\xBF# a test\r\n\r\n   \twait 1   # settle\r\n\ttap 1 2 # go\n\nquit");
    ASSERT_TRUE(script.ok()) << script.error();
    ASSERT_EQ(script->commands.size(), 3u);
    EXPECT_EQ(script->commands[0].line, 3);
    EXPECT_EQ(script->commands[1].line, 4);
    EXPECT_EQ(script->commands[2].line, 6);
}

TEST(Script, FileNameIsTheRestOfTheLine)
{
    EXPECT_EQ(parseOne("screenshot   out dir/my shot 1.png  ").file, "out dir/my shot 1.png");
    EXPECT_EQ(parseOne("dump shot#2.json # the tree").file, "shot#2.json");
    EXPECT_EQ(parseOne("screenshot\t/tmp/a b.png\r").file, "/tmp/a b.png");
}

TEST(Script, MalformedLinesStopWithTheirLineAndAMessage)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        { "jump 1 2", "script:1: unknown command 'jump'" },
        { "Tap 1 2", "script:1: unknown command 'Tap'" },
        { "wait", "script:1: wait: expected 1 argument (T), got 0" },
        { "wait 1 2", "script:1: wait: expected 1 argument (T), got 2" },
        { "wait -1", "script:1: wait: T must be from 0 to 1000000 seconds, got -1" },
        { "wait 1e7", "script:1: wait: T must be from 0 to 1000000 seconds, got 1e7" },
        { "wait soon", "script:1: wait: T is not a number: 'soon'" },
        { "wait 1s", "script:1: wait: T is not a number: '1s'" },
        { "wait nan", "script:1: wait: T is not a number: 'nan'" },
        { "wait inf", "script:1: wait: T is not a number: 'inf'" },
        { "wait 0x10", "script:1: wait: T is not a number: '0x10'" },
        { "wait-saved now", "script:1: wait-saved: expected no arguments, got 1" },
        { "tap 1", "script:1: tap: expected 2 arguments (X Y), got 1" },
        { "tap 1 2 3", "script:1: tap: expected 2 arguments (X Y), got 3" },
        { "tap 1,2", "script:1: tap: expected 2 arguments (X Y), got 1" },
        { "tap 20000 1", "script:1: tap: X must be from -10000 to 10000 points, got 20000" },
        { "hold 1 2", "script:1: hold: expected 3 arguments (X Y T), got 2" },
        { "drag 1 2 3 4", "script:1: drag: expected 5 arguments (X1 Y1 X2 Y2 T), got 4" },
        { "pinch 1 2 -3 4 1", "script:1: pinch: D1 must be from 0 to 10000 points, got -3" },
        { "touch", "script:1: touch: expected down, move or up" },
        { "touch left 1 2 3", "script:1: touch: expected down, move or up, got 'left'" },
        { "touch down 1.5 2 3", "script:1: touch down: ID must be a whole number, got 1.5" },
        { "touch down -1 2 3", "script:1: touch down: ID must be from 0 to 1000000, got -1" },
        { "touch down 1 2", "script:1: touch down: expected 3 arguments (ID X Y), got 2" },
        { "touch move 1 2 3", "script:1: touch move: finger 1 is not down" },
        { "touch down 1 2 3\ntouch up 1 2 3\ntouch up 1 2 3", "script:3: touch up: finger 1 is not down" },
        { "touch down 1 2 3\ntouch down 1 5 5", "script:2: touch down: finger 1 is already down" },
        { "volume", "script:1: volume: expected up or down" },
        { "volume loud", "script:1: volume: expected up or down, got 'loud'" },
        { "volume up 2", "script:1: volume up: expected no arguments, got 1" },
        { "orientation 7", "script:1: orientation: N must be from 0 to 6, got 7" },
        { "orientation 1.5", "script:1: orientation: N must be a whole number, got 1.5" },
        { "orientation", "script:1: orientation: expected 1 argument (N), got 0" },
        { "location 91 0 10", "script:1: location: LAT must be from -90 to 90 degrees, got 91" },
        { "location 0 -180.5 10", "script:1: location: LON must be from -180 to 180 degrees, got -180.5" },
        { "location 0 0 inf", "script:1: location: ACC is not a number: 'inf'" },
        { "location 1 2", "script:1: location: expected 3 arguments (LAT LON ACC), got 2" },
        { "option burst 2", "script:1: option: STATE must be from 0 to 1, got 2" },
        { "option timer 1.5", "script:1: option: STATE must be a whole number, got 1.5" },
        { "option flash 1",
            "script:1: option: unknown option 'flash' (expected one of color, burst, timer, level, zoom, rotate, size, "
            "preview, ring, quiet)" },
        { "option color", "script:1: option: expected 2 arguments (NAME STATE), got 1" },
        { "memory-warning now", "script:1: memory-warning: expected no arguments, got 1" },
        { "screenshot", "script:1: screenshot: expected a file name" },
        { "dump   # nothing", "script:1: dump: expected a file name" },
        { "quit now", "script:1: quit: expected no arguments, got 1" },
        // The first bad line is reported, after good ones and before later bad ones.
        { "wait 1\n# note\n\ntap x 1\njump", "script:4: tap: X is not a number: 'x'" },
    };
    for (auto& c : cases) {
        auto script = parseScript(c.text);
        ASSERT_FALSE(script.ok()) << c.text;
        EXPECT_EQ(script.error(), c.error) << c.text;
    }
}

TEST(Script, EmptyScriptHasNoCommands)
{
    auto script = parseScript("\n# only a comment\n");
    ASSERT_TRUE(script.ok());
    EXPECT_TRUE(script->commands.empty());
}
