#include "processing/SavingIndicator.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/View.h"
#include "processing/SaveQueue.h"

namespace lumivane {

namespace {

constexpr std::string_view fireProgressTimerSelector = "fireProgressTimer:";
constexpr std::string_view reduceSelector = "reduceMaxSaveQueueLength";

}

std::shared_ptr<SavingIndicator> SavingIndicator::create(SaveQueue& saveQueue, kit::View* progressView)
{
    return std::make_shared<SavingIndicator>(saveQueue, progressView);
}

SavingIndicator::SavingIndicator(SaveQueue& saveQueue, kit::View* progressView)
    : saveQueue_(saveQueue)
    , progressView_(progressView)
{
}

SavingIndicator::~SavingIndicator()
{
    cancelPendingRequests();
}

bool SavingIndicator::hasSelector(std::string_view selector) const
{
    return selector == fireProgressTimerSelector || selector == reduceSelector;
}

bool SavingIndicator::invokeSelector(std::string_view selector, kit::Object* argument)
{
    if (selector == fireProgressTimerSelector) {
        auto* tag = dynamic_cast<kit::StringObject*>(argument);
        fireProgressTimer(tag ? tag->value() : std::string());
        return true;
    }
    if (selector == reduceSelector) {
        saveQueue_.reduceMaxSaveQueueLength();
        return true;
    }
    return kit::Object::invokeSelector(selector, argument);
}

void SavingIndicator::fireProgressTimer(const std::string& tag)
{
    if (progressAnimating_ && tag == "new")
        return;
    if (!progressView_)
        return;
    // lastQueueSize is read without the queue's lock: an atomic written under it.
    if (saveQueue_.lastQueueSize() > 0) {
        if (progressAnimating_) {
            kit::View::beginAnimations("up");
            kit::View::setAnimationDuration(kit::Seconds(1.0));
            kit::View::setAnimationDelegate(this);
            kit::View::setAnimationBeginsFromCurrentState(false);
            kit::View::setAnimationDidStopSelector(std::string(fireProgressTimerSelector));
            progressView_->setAlpha(progressView_->alpha() == 1.0 ? 0.5 : 1.0);
            kit::View::commitAnimations();
            return;
        }
        progressAnimating_ = true;
        kit::View::beginAnimations("start");
        kit::View::setAnimationDuration(kit::Seconds(2.0));
        kit::View::setAnimationDelegate(this);
        kit::View::setAnimationDidStopSelector(std::string(fireProgressTimerSelector));
        progressView_->setAlpha(1.0);
        kit::View::commitAnimations();
        return;
    }
    progressAnimating_ = false;
    kit::View::beginAnimations();
    kit::View::setAnimationDuration(kit::Seconds(1.0));
    kit::View::setAnimationBeginsFromCurrentState(true);
    progressView_->setAlpha(0.0);
    kit::View::commitAnimations();
}

void SavingIndicator::applicationDidReceiveMemoryWarning()
{
    if (turnRed_)
        turnRed_();
    kit::RunLoop::main().perform(*this, std::string(reduceSelector), nullptr, kit::Seconds(0.1));
}

void SavingIndicator::cancelPendingRequests()
{
    kit::RunLoop::main().cancelPreviousPerformRequests(*this, reduceSelector);
}

}
