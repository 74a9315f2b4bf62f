#include "processing/ProcessData.h"

#include <utility>

namespace lumivane {

ProcessData::ProcessData(kit::ImageRef preview, kit::ImageRef picture, int imageNumber, int color, int size,
    int orientation, int autoRotation, float zoom, ShotInfo shot)
    : prev(std::move(preview))
    , pict(std::move(picture))
    , imgIndex(imageNumber)
    , color(color)
    , size(size)
    , orientation(orientation)
    , autoRotation(autoRotation)
    , zoom(zoom)
    , shot(std::move(shot))
{
}

}
