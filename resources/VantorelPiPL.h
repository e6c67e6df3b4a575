/* The effect's identity and global flags: one description that the code
   (GlobalSetup) and the PiPL resources are both built from, so they cannot
   drift apart. Plain preprocessor definitions: resource compilers read it too. */
#ifndef VANTOREL_PIPL_H
#define VANTOREL_PIPL_H

#define VANTOREL_NAME "Vantorel"
#define VANTOREL_CATEGORY "DRAVENHOLT"
#define VANTOREL_MATCH_NAME "DRAVENHOLT_Vantorel"
#define VANTOREL_ENTRY_POINT "EntryPointFunc"

#define VANTOREL_MAJOR 1
#define VANTOREL_MINOR 1
#define VANTOREL_BUG 6
#define VANTOREL_STAGE 3 /* release */
#define VANTOREL_BUILD 1

/* (1 << 19) | (1 << 15) | (6 << 11) | (3 << 9) | 1 */
#define VANTOREL_VERSION 0x0008B601

/* KEEP_RESOURCE_OPEN | SEND_UPDATE_PARAMS_UI | DEEP_COLOR_AWARE */
#define VANTOREL_OUT_FLAGS 0x02400001
/* I_USE_3D_CAMERA | I_USE_3D_LIGHTS | SUPPORTS_SMART_RENDER | FLOAT_COLOR_AWARE | SUPPORTS_THREADED_RENDERING */
#define VANTOREL_OUT_FLAGS2 0x08001406

#define VANTOREL_PIPL_VERSION_MAJOR 2
#define VANTOREL_PIPL_VERSION_MINOR 0
#define VANTOREL_SPEC_VERSION_MAJOR 13
#define VANTOREL_SPEC_VERSION_MINOR 27

#endif
