#pragma once

// The version the stand-in reports on -version, in the status and in the usage report.
inline constexpr char kTavrindVersion[] = "1.18.2";
inline constexpr char kTavrindVersionLine[] =
    "tavrind v1.18.2 \"Stand-in\" (qt6 linux-amd64) standin@tavrin 2026-01-01 00:00:00 UTC";
