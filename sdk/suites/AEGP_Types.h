// Opaque handles and plain types shared by the AEGP suites.
#pragma once

#include "../AE_Effect.h"
#include "../SPBasic.h"

// AEGP_RegisterWithAEGP gives this ID, and calls that create handles or names take it.
typedef A_long AEGP_PluginID;
typedef void* AEGP_GlobalRefcon;

// Each handle points to its own incomplete struct, so the compiler rejects one kind where another
// is expected, and the contents can be reached only through suite calls.
typedef struct _AEGP_ProjectOpaque* AEGP_ProjectH;
typedef struct _AEGP_ItemOpaque* AEGP_ItemH;
typedef struct _AEGP_CompOpaque* AEGP_CompH;
// AEGP_LayerH is declared in AE_Effect.h
typedef struct _AEGP_EffectRefOpaque* AEGP_EffectRefH;
typedef struct _AEGP_StreamRefOpaque* AEGP_StreamRefH;
typedef struct _AEGP_MaskRefOpaque* AEGP_MaskRefH;
typedef struct _AEGP_MemHandleOpaque* AEGP_MemHandle;
typedef struct _AEGP_AddKeyframesInfoOpaque* AEGP_AddKeyframesInfoH;
typedef struct _AEGP_TextDocumentOpaque* AEGP_TextDocumentH;
typedef struct _AEGP_TextOutlinesOpaque* AEGP_TextOutlinesH;
typedef struct _AEGP_MaskOutlineValOpaque* AEGP_MaskOutlineValH;
typedef struct _AEGP_MarkerValOpaque* AEGP_MarkerValP;
typedef struct _AEGP_Collection2Opaque* AEGP_Collection2H;
typedef struct _AEGP_WorldOpaque* AEGP_WorldH;
typedef struct _AEGP_RenderOptionsOpaque* AEGP_RenderOptionsH;
typedef struct _AEGP_FrameReceiptOpaque* AEGP_FrameReceiptH;
// A plain number, not a handle: AEGP_InstalledEffectKey_NONE is 0 and ends the walk of
// AEGP_GetNextInstalledEffect.
typedef A_long AEGP_InstalledEffectKey;
