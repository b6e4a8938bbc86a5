#pragma once
// Texts the companion takes from Windows: its own path, an environment variable, and the
// system's words for an error.
#include "sendto/wide_text_win32.h"

// This exe's full path, as Windows started it.
WideText OwnPath();

// An environment variable's value; empty when it is not set.
WideText Setting(const wchar_t* name);

// Windows' own words for an error code or an HRESULT, on one line (FormatMessageW). Where
// Windows has none (Wine has none for some COM codes), the words of the COM codes the
// companion can meet, else "error" and the number, an HRESULT in hex as Windows writes it.
void AppendSystemReason(WideText& t, DWORD error);
