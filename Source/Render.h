#pragma once

#include <glm/mat4x4.hpp>

#include "PluginBase/RenderRecords.h"

// The projection of one tile: the frame's camera, placed so that the tile's pixels span
// normalised x and y from -1 to 1. Throws tq::Exception (code 1) for a centre origin, an
// unknown camera type, equal clip planes or a zero Nuke aperture.
glm::mat4 GetProjectionMatrix(const tq::DrawInfo& drawInfo);
