#include "ui/kit/PathData.h"

namespace Korvalin::Ui {

std::optional<PathGeometry> ParsePathData(std::string_view) { return std::nullopt; }

PathGeometry FitPath(const PathGeometry& geometry, const Rect&, Stretch) { return geometry; }

Rect FitRect(Size, const Rect& box, Stretch, Rect*) { return box; }

}  // namespace Korvalin::Ui
