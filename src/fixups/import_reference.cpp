#include "fixups/import_reference.h"

#include <cstdint>

#include "fixups/fixup_messages.h"

namespace kavro {

namespace {

struct InstructionRewrite {
    unsigned count = 0;                // bytes rewritten just before the location; 0: no match
    std::uint8_t bytes[2] = {};        // the new bytes, first to last
    bool segment_relative = false;     // M bit the fixup gets
};

// MOV EAX, [moffs32] -> MOV EAX, imm32: the one instruction told by the byte just
// before its operand alone.
InstructionRewrite match_one_byte_instruction(std::uint8_t b1) {
    if (b1 == 0xA1) return {1, {0xB8, 0}, true};
    return {};
}

// The instruction whose 32-bit operand is the fixup location, by the two bytes in
// front of it, and the same-length instruction that uses the function itself. The
// prefix 0x36 (SS override) only keeps the length: none of the new instructions has
// a memory operand for it to act on. The 4 operand bytes stay where they are.
InstructionRewrite match_instruction(std::uint8_t b0, std::uint8_t b1) {
    if (b0 == 0x8B && (b1 & 0xC7) == 0x05)  // MOV r32, [disp32] -> MOV r32, imm32
        return {2, {0x36, static_cast<std::uint8_t>(0xB8 + ((b1 >> 3) & 7))}, true};
    if (b0 == 0xFF && b1 == 0x15) return {2, {0x36, 0xE8}, false};  // CALL [disp32] -> CALL rel32
    if (b0 == 0xFF && b1 == 0x25) return {2, {0x36, 0xE9}, false};  // JMP [disp32] -> JMP rel32
    if (b0 == 0xFF && b1 == 0x35) return {2, {0x36, 0x68}, true};   // PUSH [disp32] -> PUSH imm32
    return match_one_byte_instruction(b1);
}

struct OpcodeBytes {
    unsigned reachable = 0;  // how many of the two bytes before the location (0 to 2)
    std::size_t at[2] = {};  // output offsets of the bytes at data offsets d - 2 and d - 1
};

// Bytes before data offset 0 are the tail of the previous LEDATA's data, reachable
// only when that record's data runs on into this record's. Only the nearer byte may
// be reachable (offset 1 of a record with nothing before it, or offset 0 after a
// record of one byte); the bytes are counted from the location backwards.
OpcodeBytes locate_opcode_bytes(const LastDataRecord& last_data, std::uint32_t data_offset) {
    OpcodeBytes opcode;
    for (std::uint32_t back = 1; back <= 2; ++back) {
        std::size_t at = 0;
        if (back <= data_offset)
            at = last_data.data_start + (data_offset - back);
        else if (back - data_offset <= last_data.reachable_before)
            at = last_data.reachable_end - (back - data_offset);
        else
            break;
        opcode.at[2 - back] = at;
        opcode.reachable = back;
    }
    return opcode;
}

bool rewrite_instruction(ConversionState& state, FixupSubrecord& fixup,
                         std::size_t subrecord_position) {
    // Only a segment-relative fixup takes the cell's address; F6 and F7 are no frames
    // a reference to a function could have.
    if (!fixup.segment_relative() || fixup.frame_method() > kFrameF5) return false;
    const OpcodeBytes opcode = locate_opcode_bytes(*state.last_data, fixup.data_offset());
    if (opcode.reachable == 0) return false;

    OutputStream& output = state.output;
    // With only the byte just before the location in reach, no two-byte row can
    // match, but MOV EAX, [moffs32] needs no more than that byte.
    const InstructionRewrite rewrite =
        opcode.reachable == 2
            ? match_instruction(output.byte_at(opcode.at[0]), output.byte_at(opcode.at[1]))
            : match_one_byte_instruction(output.byte_at(opcode.at[1]));
    if (rewrite.count == 0) return false;

    for (unsigned k = 0; k < rewrite.count; ++k) {
        const std::size_t at = opcode.at[2 - rewrite.count + k];
        const std::uint8_t old_byte = output.byte_at(at);
        output.set_byte(at, rewrite.bytes[k]);
        report_code_byte_change(state.standard_error, at, k, old_byte, rewrite.bytes[k]);
    }

    // The function's address or distance needs no frame of its own; F5 drops the datum.
    fixup.set_frame_method(kFrameF5);
    const std::uint8_t old_locat = fixup.locat;
    const std::uint8_t new_locat =
        rewrite.segment_relative ? static_cast<std::uint8_t>(old_locat | kSegmentRelativeBit)
                                 : static_cast<std::uint8_t>(old_locat & ~kSegmentRelativeBit);
    if (new_locat != old_locat) {
        fixup.locat = new_locat;
        report_fixup_byte_change(state.standard_error, subrecord_position, old_locat, new_locat);
    }
    return true;
}

}  // namespace

void rewrite_import_reference(ConversionState& state, FixupSubrecord& fixup,
                              const FixupLocation& location, std::size_t subrecord_position) {
    if (state.options.no_dllimport) return;
    // A fixup before any data record has no code to rewrite and no offset to report.
    if (!location.known) return;
    if (rewrite_instruction(state, fixup, subrecord_position)) return;
    report_import_not_rewritten(state.standard_error, location.position);
    // The unit must not declare such an import as a routine of its DLL.
    if (state.keep_symbols)
        state.symbols.unrewritten.push_back(UnrewrittenReference{
            fixup.target_datum.value, static_cast<std::uint32_t>(location.position)});
}

}  // namespace kavro
