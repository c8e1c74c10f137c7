// The version record of the programs.
#pragma once

#define TARNWICK_VERSION_MAJOR 1
#define TARNWICK_VERSION_MINOR 0
#define TARNWICK_VERSION_PATCH 0
#define TARNWICK_VERSION_BUILD 1
#define TARNWICK_VERSION_TEXT "1.0.0.1"
