#include "kit/ui/Touch.h"

#include "kit/ui/View.h"

namespace kit {

Point Touch::locationInView(const View* view) const
{
    return view ? view->convertPointFromView(windowLocation_, nullptr) : windowLocation_;
}

Point Touch::previousLocationInView(const View* view) const
{
    return view ? view->convertPointFromView(previousWindowLocation_, nullptr) : previousWindowLocation_;
}

TouchSet Event::touchesForView(const View* view) const
{
    TouchSet result;
    for (const auto& touch : allTouches_) {
        if (touch->view() == view)
            result.push_back(touch);
    }
    return result;
}

}
