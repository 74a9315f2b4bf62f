#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/View.h"

#include <memory>
#include <mutex>

namespace kit {
class ClassRegistry;
}

namespace lumivane {

// The saving indicator: a disc in `onColor` filling the smaller side of the bounds. The
// saving pulse animates its alpha; a memory warning (or a full camera roll) turns it red.
// Made by the main interface file. Drawing is on the main thread; the colour's accessors
// are atomic, so they may be called from any thread.
class GlowingCircleView final : public kit::View {
public:
    static std::shared_ptr<GlowingCircleView> create(kit::Rect frame = {});
    explicit GlowingCircleView(kit::Rect frame = {});

    // "GlowingCircleView" on "UIView", made by create().
    static const kit::ObjectClass& staticObjectClass();
    const kit::ObjectClass& objectClass() const override { return staticObjectClass(); }
    // Registers the class and its `onColor` property.
    static void registerClass(kit::ClassRegistry&);

    std::string_view className() const override { return "GlowingCircleView"; }

    // White, alpha 1.0, and a redraw.
    void awakeFromNib() override;

    kit::Color onColor() const;
    // Does not redraw by itself: callers ask for a redraw.
    void setOnColor(kit::Color);

    void drawRect(kit::GraphicsContext&, kit::Rect) override;
    bool hasCustomDrawing() const override { return true; }
    void dumpProperties(nlohmann::json&) const override;

private:
    mutable std::mutex colorMutex_;
    kit::Color onColor_ { kit::Color::whiteColor() }; // guarded by colorMutex_
};

}
