// The events of one input, found by the caller on its finished summary: the slowdowns of its
// runs (the detector, a pure function of that series), then the starvations of its CPU share
// and the evidence of each slowdown.
#pragma once

#include "evidence.hpp"
#include "slowdown.hpp"
#include "starvation.hpp"
#include "summary.hpp"

namespace report {

// s.events made anew from the detectors' results in s: each slowdown with its evidence, near
// miss, level change and starvation as one record.
void record_events(Stats& s);

// Finds the starvations of the input whose shares these are, each of s.slowdowns' evidence,
// the share of the last kRecentSeconds and whether a starvation is on at the end;
// then record_events.
void add_evidence(Stats& s, const ShareSeries& shares, const SlowdownRule& rule,
                  const StarvationRule& starving);

// s = sum.finish(): the slowdowns of sum's runs, then add_evidence on its shares.
void find_events(Stats& s, const Summary& sum, const SlowdownRule& rule,
                 const StarvationRule& starving);

}  // namespace report
