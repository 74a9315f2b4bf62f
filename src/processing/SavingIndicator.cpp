#include "processing/SavingIndicator.h"

#include "kit/foundation/RunLoop.h"
#include "kit/ui/View.h"
#include "processing/SaveQueue.h"

namespace lumivane {

namespace {

constexpr const char* fireProgressTimerSelector = "fireProgressTimer:";
constexpr const char* reduceSelector = "reduceMaxSaveQueueLength";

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

const kit::ObjectClass& SavingIndicator::staticObjectClass()
{
    static const kit::ObjectClass table = kit::ObjectClass::define<SavingIndicator>("SavingIndicator")
                                              .selector(fireProgressTimerSelector,
                                                  [](SavingIndicator& indicator, kit::Object* argument) {
                                                      auto* tag = dynamic_cast<kit::StringObject*>(argument);
                                                      indicator.fireProgressTimer(tag ? tag->value() : std::string());
                                                  })
                                              .selector(reduceSelector, [](SavingIndicator& indicator, kit::Object*) {
                                                  indicator.saveQueue_.reduceMaxSaveQueueLength();
                                              });
    return table;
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
            kit::View::setAnimationDidStopSelector(fireProgressTimerSelector);
            progressView_->setAlpha(progressView_->alpha() == 1.0 ? 0.5 : 1.0);
            kit::View::commitAnimations();
            return;
        }
        progressAnimating_ = true;
        kit::View::beginAnimations("start");
        kit::View::setAnimationDuration(kit::Seconds(2.0));
        kit::View::setAnimationDelegate(this);
        kit::View::setAnimationDidStopSelector(fireProgressTimerSelector);
        progressView_->setAlpha(1.0);
        kit::View::commitAnimations();
        return;
    }
    progressAnimating_ = false;
    settle();
}

void SavingIndicator::settle()
{
    if (!progressView_)
        return;
    // A standing warning keeps the indicator in view; otherwise it fades out.
    kit::View::beginAnimations();
    kit::View::setAnimationDuration(kit::Seconds(warning_ == SavingWarning::None ? 1.0 : 0.3));
    kit::View::setAnimationBeginsFromCurrentState(true);
    progressView_->setAlpha(warning_ == SavingWarning::None ? 0.0 : 1.0);
    kit::View::commitAnimations();
}

void SavingIndicator::applyColor()
{
    if (!setColor_)
        return;
    switch (warning_) {
    case SavingWarning::PicturesCannotBeSaved:
        return setColor_(cannotSaveColor());
    case SavingWarning::CameraRollFull:
        return setColor_(rollFullColor());
    case SavingWarning::None:
        return setColor_(memoryWarned_ ? kit::Color::redColor() : kit::Color::whiteColor());
    }
}

void SavingIndicator::setSavingWarning(SavingWarning warning)
{
    if (warning == warning_)
        return;
    warning_ = warning;
    applyColor();
    // A running pulse goes on while shots are pending and settles when it ends.
    if (!progressAnimating_)
        settle();
}

void SavingIndicator::applicationDidReceiveMemoryWarning()
{
    memoryWarned_ = true;
    applyColor();
    kit::RunLoop::main().perform(*this, reduceSelector, nullptr, kit::Seconds(0.1));
}

void SavingIndicator::cancelPendingRequests()
{
    kit::RunLoop::main().cancelPreviousPerformRequests(*this, reduceSelector);
}

}
