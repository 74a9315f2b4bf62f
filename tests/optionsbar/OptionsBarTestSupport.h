#pragma once

// A target for option buttons that behaves as the application delegate does towards them:
// it records every action with the state the button reports at that moment, and keeps a
// tip state of its own as the options bar would.

#include "kit/foundation/Object.h"
#include "kit/foundation/ObjectClass.h"
#include "optionsbar/ScrollerButton.h"
#include "optionsbar/ScrollerButtonDelegate.h"

#include <string>
#include <utility>
#include <vector>

namespace optionsbartest {

class FakeTarget final : public kit::Object, public lumivane::ScrollerButtonDelegate {
public:
    static const kit::ObjectClass& staticObjectClass()
    {
        static const kit::ObjectClass table = kit::ObjectClass::define<FakeTarget>("FakeTarget")
                                                  .selector("setOption:", &FakeTarget::record)
                                                  .selector("setOther:", &FakeTarget::recordOther);
        return table;
    }
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    std::string_view className() const override { return "FakeTarget"; }

    void record(kit::Object* sender) { actions.emplace_back("setOption:", stateOf(sender)); }
    void recordOther(kit::Object* sender) { actions.emplace_back("setOther:", stateOf(sender)); }

    bool getTipsShowState() override { return showing; }
    void showOptionsLabel(const std::string& html) override
    {
        shown.push_back(html);
        showing = true;
    }
    void hideOptionsLabel() override
    {
        ++hides;
        showing = false;
    }

    std::vector<std::pair<std::string, int>> actions;
    std::vector<std::string> shown;
    int hides { 0 };
    bool showing { false };

private:
    static int stateOf(kit::Object* sender)
    {
        auto* button = dynamic_cast<lumivane::ScrollerButton*>(sender);
        return button ? button->getCurrentState() : -100;
    }
};

}
