#pragma once

#include <chrono>

namespace kit {

using Seconds = std::chrono::duration<double>;
using Milliseconds = std::chrono::milliseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;

}
