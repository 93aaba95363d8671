#pragma once
// Thread definitions of THREAD subrecords. A definition stays in effect for the
// rest of the module, across FIXUPP records, until the same thread is defined again.
// FIXUP subrecords that name a thread get the thread's method and datum substituted,
// so the output never refers to a thread.
#include <array>
#include <cstddef>
#include <cstdint>

#include "conversion/fixup_thread_table.h"
#include "data/segment_index.h"
#include "omf/index_field.h"
#include "omf/record.h"

namespace kavro {

// Reads one THREAD subrecord (thread data byte: bit 6 frame/target, bits 4-2 method,
// bits 1-0 thread number; an index field follows for methods below 4) and makes its
// definition the one in effect.
void define_thread(FixupThreads& threads, RecordReader& reader);

// The definition a FIXUP subrecord names; a thread never defined, and a target
// thread whose method is above 3 (it carries no datum), are invalid input.
const ThreadDefinition& frame_thread(const FixupThreads& threads, unsigned number);
const ThreadDefinition& target_thread(const FixupThreads& threads, unsigned number);

// The datum of a thread, read plainly or with the pseudo segment index rule.
IndexField thread_datum(const InputImage& input, const ThreadDefinition& thread);
ResolvedIndex thread_segment_datum(const InputImage& input, const ThreadDefinition& thread,
                                   const PlacementTable& placements);

}  // namespace kavro
