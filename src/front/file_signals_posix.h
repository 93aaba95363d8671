#pragma once
// Signals that meet the files of a run on POSIX systems. A run ended by an
// interrupt, a termination or a hang-up signal first removes its temporary output
// file; a mapped input that shrinks under the run (the bus error of reading a page
// past its new end) is marked cut short and reads as zero bytes from that page on,
// instead of ending the process.
#if !defined(_WIN32)
#include <cstddef>
#include <cstdint>
#include <string>

namespace kavro {

// One guarded temporary file, as long as it exists.
struct GuardedTemporary;

// Creates a new file from `name_template` (ending in "XXXXXX", as mkstemp takes
// it) whose name the signal handler knows from the moment the file exists. As
// many such files may exist at once as a run makes (an object file and its unit,
// every module of a set). Returns its descriptor and sets `name` and `guard`, or
// returns -1.
int create_guarded_temporary(const std::string& name_template, std::string& name,
                             GuardedTemporary*& guard);

// Renames the guarded file to `target`, or removes it when `target` is null, and
// ends its guard, with no moment in between at which a signal could leave the
// file behind. Returns whether the rename succeeded; a file that could not be
// renamed is removed.
bool end_guarded_temporary(GuardedTemporary* guard, const char* target);

// Watches one mapped input from `start`, `length` bytes, until it is unmapped.
void watch_mapped_input(const std::uint8_t* start, std::size_t length);
void stop_watching_mapped_input(const std::uint8_t* start);

// Whether a watched input had pages past its end since the run began.
bool watched_input_cut_short();

}  // namespace kavro
#endif
