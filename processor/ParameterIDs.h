#pragma once

// The nine parameter identifiers, shared by the processor, the presets, the editor and the page.
namespace ParamID
{
    inline constexpr const char* drive  = "drive";
    inline constexpr const char* tone   = "tone";
    inline constexpr const char* filter = "filter";
    inline constexpr const char* mix    = "mix";
    inline constexpr const char* level  = "level";
    inline constexpr const char* react  = "react";
    inline constexpr const char* mode   = "mode";
    inline constexpr const char* bypass = "bypass";
    inline constexpr const char* punish = "punish";
}
