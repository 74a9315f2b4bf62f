// libFuzzer target: the camera-roll scan's name rule and its choice of the last name, on
// arbitrary bytes. Also the user-dirs parser that picks the default media folder.
//
// Input: names separated by '\n' (at most 64 of them); the whole input is also taken as
// one name and as a user-dirs file.

#include "processing/CameraRoll.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace lumivane;

namespace {

[[noreturn]] void fail()
{
    __builtin_trap();
}

// The rule written another way: split at every "_" into a list, take the second element,
// split it at every "." and take the first, then accumulate the digits in 64 bits.
int referenceNumber(std::string_view name)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = name.find('_', start);
        pieces.push_back(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (pieces.size() < 2)
        return 0;
    std::string_view piece = pieces[1];
    piece = piece.substr(0, piece.find('.'));
    long long value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

void checkName(std::string_view name)
{
    int number = photoNumberFromName(name);
    if (number < 0 || number != referenceNumber(name))
        fail();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    checkName(input);

    if (auto folder = picturesDirFromUserDirs(input, "/home/user");
        folder && (folder->empty() || folder->front() != '/'))
        fail();

    std::vector<std::string> names { "IMG_000" };
    for (size_t start = 0; start <= input.size() && names.size() < 65;) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        names.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& name : names)
        checkName(name);

    std::string_view last = lastNameInScanOrder(names);
    if (std::find(names.begin(), names.end(), last) == names.end())
        fail();
    for (const auto& name : names) {
        if (caseInsensitiveLess(last, name))
            fail(); // nothing sorts after the chosen name
        if (caseInsensitiveLess(name, name))
            fail(); // irreflexive
        if (caseInsensitiveLess(name, last) && caseInsensitiveLess(last, name))
            fail(); // asymmetric
    }

    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(),
        [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); });
    if (!std::is_sorted(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return caseInsensitiveLess(a, b); }))
        fail();
    // Names equal in the scan's order carry the same number, so any tie gives one answer.
    if (photoNumberFromName(sorted.back()) != photoNumberFromName(last))
        fail();
    return 0;
}
