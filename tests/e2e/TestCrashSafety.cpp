// The camera roll survives the program's sudden end: killed at any moment while it saves
// bursts, it leaves only whole files, its temporary files are never taken for shots and the
// next start clears them away; asked to terminate, it writes every queued shot first.

#include "e2e/CameraSession.h"

#include <csignal>
#include <iostream>
#include <random>

using namespace e2e;

namespace {

bool isTemporaryName(const std::string& name)
{
    return name.starts_with(".") && name.find(".tmp-") != std::string::npos;
}

struct RollScan {
    std::vector<fs::path> temporaries;
    std::vector<fs::path> pictures; // every JPEG the roll shows: images, thumbnails, the poster
};

RollScan scanRoll(const fs::path& media)
{
    RollScan scan;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(media, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        std::string name = it->path().filename().string();
        if (isTemporaryName(name))
            scan.temporaries.push_back(it->path());
        else if (name.ends_with(".JPG") || name.ends_with(".THM") || name == "PosterImage.jpg")
            scan.pictures.push_back(it->path());
    }
    return scan;
}

// The highest number a picture or a thumbnail of the first shot folder carries; 0 for none.
int highestNumber(const CameraSession& session)
{
    int highest = 0;
    for (const auto& folder : { session.shotFolder(), session.shotFolder() / ".MISC" }) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            int number = 0;
            char extension[4] = {};
            std::string name = entry.path().filename().string();
            if (name.size() == 12 && std::sscanf(name.c_str(), "IMG_%4d.%3c", &number, extension) == 2
                && (std::string(extension) == "JPG" || std::string(extension) == "THM"))
                highest = std::max(highest, number);
        }
    }
    return highest;
}

int countOf(const std::string& text, const std::string& fragment)
{
    int count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + fragment.size()))
        ++count;
    return count;
}

// Presses alternate between the volume keys so that the level never sticks at an end.
std::string pressingScript(double firstWait, int presses, double interval)
{
    std::string script = "wait " + std::to_string(firstWait) + "\n";
    for (int i = 0; i < presses; ++i)
        script += std::string(i % 2 ? "volume down\n" : "volume up\n") + "wait " + std::to_string(interval) + "\n";
    return script;
}

std::chrono::seconds crashBudget()
{
    const char* text = std::getenv("LUMIVANE_CRASH_SECONDS");
    int seconds = text ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

unsigned crashSeed()
{
    if (const char* text = std::getenv("LUMIVANE_CRASH_SEED"))
        return unsigned(std::strtoul(text, nullptr, 10));
    return std::random_device {}();
}

TEST(CrashSafety, KilledAtAnyMomentTheRollHoldsOnlyWholeFilesAndTheNextStartClearsLeftovers)
{
    const auto budget = crashBudget();
    const unsigned seed = crashSeed();
    std::cout << "crash test: seed " << seed << " (LUMIVANE_CRASH_SEED), budget " << budget.count()
              << " s (LUMIVANE_CRASH_SECONDS)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    // From before the processing thread starts to well into the saving of bursts.
    std::uniform_int_distribution<int> killAfterMilliseconds(200, 3200);

    CameraSession session;
    session.writeSettings({ { "BurstMode", 1 } });
    const std::string script = pressingScript(1.1, 150, 0.1) + "quit\n";
    std::map<fs::path, std::pair<uintmax_t, fs::file_time_type>> checked;
    std::set<int> numbers;
    int kills = 0, leftovers = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < budget) {
        const std::set<int> before = numbers;
        const int highestBefore = highestNumber(session);
        const auto delay = std::chrono::milliseconds(killAfterMilliseconds(random));
        {
            auto child = session.start(script, { "--realtime" });
            if (!child->wait(delay)) {
                child->signal(SIGKILL);
                ++kills;
            }
            ASSERT_TRUE(child->wait(30s)) << "the program did not end after SIGKILL";
        }
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " ms, run " + std::to_string(kills));

        auto scan = scanRoll(session.media());
        leftovers += int(scan.temporaries.size());
        for (const auto& picture : scan.pictures) {
            std::error_code error;
            auto stamp = std::pair { fs::file_size(picture, error), fs::last_write_time(picture, error) };
            if (error || checked[picture] == stamp)
                continue;
            checked[picture] = stamp;
            ASSERT_EQ(jpegComplaint(picture), "") << picture;
        }
        auto shots = session.shots();
        numbers = std::set<int>(shots.begin(), shots.end());
        // Numbering goes on after the highest picture or thumbnail written whole (a thumbnail
        // whose picture a kill prevented is not written over); a temporary file never counts.
        std::vector<int> added;
        std::set_difference(numbers.begin(), numbers.end(), before.begin(), before.end(), std::back_inserter(added));
        if (!added.empty()) {
            EXPECT_EQ(added.front(), highestBefore + 1)
                << "the run's first shot does not follow the roll's highest file";
        }
    }
    std::cout << "crash test: " << kills << " kills, " << numbers.size() << " shots, " << leftovers
              << " temporary files seen after kills" << std::endl;
    EXPECT_GT(kills, 0);

    // An orderly run: its scan clears the leftovers away and its shot follows the last one.
    const int next = highestNumber(session) + 1;
    auto run = session.run(std::string(untilReady) + "volume up\nwait 0.5\nwait-saved\nquit\n");
    ASSERT_EQ(run.status, 0) << run.standardError;
    auto scan = scanRoll(session.media());
    EXPECT_TRUE(scan.temporaries.empty())
        << scan.temporaries.size() << " temporary files left, e.g. " << scan.temporaries.front();
    for (int number = next; number < next + 3; ++number) {
        ASSERT_TRUE(fs::exists(session.image(number))) << "shot " << number << "\n" << run.log;
        EXPECT_EQ(jpegComplaint(session.image(number)), "");
        EXPECT_EQ(jpegComplaint(session.thumbnail(number)), "");
    }
}

// SIGTERM while shots wait in the save queue: the program ends in order, and only after the
// processing thread has written every record queued before the termination.
TEST(CrashSafety, TerminatedWithShotsQueuedItWritesThemAllAndExitsCleanly)
{
    CameraSession session;
    session.writeSettings({ { "BurstMode", 1 } });
    auto child = session.start(pressingScript(1.2, 12, 0.05) + "dump pressed.json\nwait 30\nquit\n", { "--realtime" });
    if (!testing_support::waitForFileContaining(session.file("pressed.json"), "SnapButtonView", 60s)) {
        auto early = session.finish(*child, 5s);
        FAIL() << "no dump; the program ended with " << (early.status ? std::to_string(*early.status) : "nothing")
               << "\n"
               << early.standardError << early.log;
    }
    child->signal(SIGTERM);
    auto run = session.finish(*child, 60s);
    ASSERT_EQ(run.status, 0) << run.standardError << run.log;

    // The quit command goes in behind every queued record and the thread takes them in
    // order, so once it has found the quit command nothing queued is left.
    EXPECT_NE(run.log.find("found quitcommand"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("done saving"), std::string::npos) << run.log;
    const int handled = countOf(run.log, "Processing data");
    EXPECT_EQ(countOf(run.log, "Done Processing"), handled);
    const auto shots = session.shots();
    EXPECT_GT(handled, 0);
    EXPECT_EQ(int(shots.size()), handled) << run.log;
    for (int number : shots) {
        EXPECT_EQ(jpegComplaint(session.image(number)), "") << "shot " << number;
        EXPECT_EQ(jpegComplaint(session.thumbnail(number)), "") << "shot " << number;
    }
    // Shots are numbered without gaps from 1.
    for (size_t i = 0; i < shots.size(); ++i)
        EXPECT_EQ(shots[i], int(i) + 1);
    if (run.log.find("waiting for saving to be done") == std::string::npos)
        std::cout << "note: the queue was already empty when the termination came" << std::endl;
}

}
