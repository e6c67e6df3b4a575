// The one header the effect includes for the host interface.
#pragma once

#include "A.h"
#include "AE_Effect.h"
#include "SPBasic.h"
#include "AEGP_SuiteHandler.h"
#include "suites/AEGP_Types.h"
#include "suites/PF_ANSISuite.h"
#include "suites/AEGP_UtilitySuite.h"
// further suite headers below, one line each
#include "suites/PF_SamplingSuites.h"
#include "suites/PF_WorldSuite.h"
#include "suites/PF_EffectUISuite.h"
