// A small instrument module for the core's tests: defaults in the common
// first-generation form and a dispatcher that handles nothing.
#pragma once

constexpr const char kTestModel[] = "CoreTestInstrument";

// What the test instrument's dispatcher answers every operation with (0).
extern int g_nTestReadHeadResult;
// A text the dispatcher writes into its `text` argument (null: none); the
// tests make it longer than a caller's buffer to see the exports cut it.
extern const char* g_szTestReadHeadText;
// How many values (0.5 each) the dispatcher writes into `data` (0: none).
extern int g_nTestReadHeadValues;
