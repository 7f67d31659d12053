#pragma once

// The whole GPU interface.

#include "mtl/BlitCommandEncoder.h"
#include "mtl/Buffer.h"
#include "mtl/CaptureManager.h"
#include "mtl/CommandBuffer.h"
#include "mtl/CommandEncoder.h"
#include "mtl/CommandQueue.h"
#include "mtl/Device.h"
#include "mtl/Enums.h"
#include "mtl/Error.h"
#include "mtl/Object.h"
#include "mtl/Resource.h"
#include "mtl/Sampler.h"
#include "mtl/Texture.h"
#include "mtl/Types.h"
