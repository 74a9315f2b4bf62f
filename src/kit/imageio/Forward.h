#pragma once

namespace kit {

class JpegEncoder;
struct GpsProperties;
struct ImageProperties;
struct JpegInfo;

}
