#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kit {

// A pixel buffer that its owner writes, lends to images (which any thread may read) and
// writes again once every image lent it is gone: the camera frame a shot takes, a
// renderer's buffer kept from shot to shot.
//
// The handover is ordered: the last release of each loan, on whatever thread, is a release
// operation and returned() an acquire one, so when returned() is true every read made
// through the images happened before the owner's next write. (A shared pointer's use count
// alone is not that: it is read without ordering.) A loan may outlive the owner; the block
// is then freed with the last image.
class LentPixels {
public:
    // A fresh block of `length` bytes, either zero-filled (calloc: large blocks come as fresh
    // zero pages, without a pass) or aligned to a cache line; any earlier block is left to
    // its loans. False (and no block) when memory runs out.
    enum class Fill { Zeroed, CacheLineAligned };
    bool allocate(size_t length, Fill fill)
    {
        reset();
        auto* block = static_cast<uint8_t*>(fill == Fill::Zeroed
                ? std::calloc(length ? length : 1, 1)
                : std::aligned_alloc(64, (length + 63) / 64 * 64 + (length ? 0 : 64)));
        if (!block)
            return false;
        block_ = std::shared_ptr<uint8_t[]>(block, [](uint8_t* p) { std::free(p); });
        loans_ = std::make_shared<std::atomic<size_t>>(0);
        length_ = length;
        return true;
    }

    void reset()
    {
        block_.reset();
        loans_.reset();
        length_ = 0;
    }

    uint8_t* data() const { return block_.get(); }
    size_t length() const { return length_; }
    explicit operator bool() const { return bool(block_); }

    // The block for an image to hold; the loan ends when the last copy of the pointer goes.
    std::shared_ptr<const uint8_t[]> lend()
    {
        loans_->fetch_add(1, std::memory_order_relaxed);
        return std::shared_ptr<const uint8_t[]>(block_.get(),
            [block = block_, loans = loans_](const uint8_t*) { loans->fetch_sub(1, std::memory_order_release); });
    }

    // No loan is outstanding: the block may be written again.
    bool returned() const { return !loans_ || loans_->load(std::memory_order_acquire) == 0; }

private:
    std::shared_ptr<uint8_t[]> block_;
    std::shared_ptr<std::atomic<size_t>> loans_;
    size_t length_ { 0 };
};

}
