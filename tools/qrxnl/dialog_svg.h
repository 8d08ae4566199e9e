// A dialog template drawn as an SVG picture: the frame with its title bar
// and each control by kind at its place in dialog units, origin at the
// lower left, one <g data-id> element a control.
#pragma once

#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "tools/po/dialog_fit.h"

namespace qrx::tool {

// The frame's border and title bar in pixels; the client area starts
// below and inside them.
inline constexpr int kSvgFrameBorder = 4;
inline constexpr int kSvgTitleBarHeight = 22;

std::string dialogSvg(const DialogTemplate& dialog);
// The same, with each text of `unfit` outlined in red (data-part="unfit"),
// and each of `refused` (a translation the build would refuse, drawn in
// the original English) outlined dashed in orange (data-part="refused").
std::string dialogSvg(const DialogTemplate& dialog, const std::vector<UnfitText>& unfit,
                      const std::vector<UnfitText>& refused = {});

}  // namespace qrx::tool
