#include "kit/foundation/Condition.h"

namespace kit {

void Condition::wait()
{
    std::unique_lock lock(mutex_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
}

bool Condition::waitUntil(MonotonicTime deadline)
{
    std::unique_lock lock(mutex_, std::adopt_lock);
    bool signalled = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
}

}
