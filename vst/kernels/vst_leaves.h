#pragma once
// Declarations of this level's VST leaves (kernels/*.cpp only).
#include "vst/kernels/vst_block_kernels.h"
