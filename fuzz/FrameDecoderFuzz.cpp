// libFuzzer target over the attribute-log input: the ring buffer, the frame
// decoder and every bounded read, as a peer's bytes reach them.
//
// Input layout: u16 capacity (taken into [8, 4096]), u16 start offset (mod
// capacity), u8 receive chunk (bytes handed over at a time, 0 = all that
// fit), u8 n, then n operation bytes, then the bytes the peer sends. Each
// frame that decodes gets the next few operations (typed reads, skips,
// peeks, anchors, sections, piece reads, in-place id writes), then is left.
// The oracles, beside the sanitizers:
//   - only the range exception (id 12) escapes a read or the decoder;
//   - a refused read moves neither the read position nor the limit;
//   - the read position and limit never leave the frame's payload, and
//     leaving a frame consumes exactly that frame;
//   - a piece read leaves its value's position inside the value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Kiv/Connection.h"
#include "Kiv/Exception.h"
#include "Kiv/NboAttrLogIn.h"
#include "fuzz/Finding.h"

namespace {

using Kiv::Ptr;
using Kiv::NboAttrLog::In;

using fuzzing::finding;

// The read position and limit lie in the payload of the frame being read.
void checkInsideFrame(In const& in) {
    if (!in.isInFrame()) finding("a read left the frame");
    auto inside = [&](In::Position p) {
        return p >= in.start() && p < in.end() && in.distance(in.payloadStart(), p) <= in.payloadSize();
    };
    if (!inside(in.readPosition())) finding("read position outside the frame");
    if (!inside(in.readLimit())) finding("read limit outside the frame");
    if (in.distance(in.payloadStart(), in.readPosition()) > in.distance(in.payloadStart(), in.readLimit())) {
        finding("read position past the read limit");
    }
}

// One operation on the frame being read; refusals are range exceptions.
void operate(Ptr<In> const& in, std::uint8_t op, Kiv::String8::Iterator& piece) {
    std::uint8_t const arg = op >> 4;
    switch (op & 0xf) {
    case 0: in->nextU8(); break;
    case 1: in->nextU16(); break;
    case 2: in->nextU32(); break;
    case 3: in->nextint(); break;
    case 4: in->nextU64(); break;
    case 5: in->nextbool(); break;
    case 6: in->nextString(); break;
    case 7: in->nextEntityId(); break;
    case 8: in->nextBytes(arg); break;
    case 9: {
        Ptr<Kiv::Connection::In> const bytes = in;
        bytes >> piece;
        if (piece.position() < 0 || static_cast<std::uint32_t>(piece.position()) > piece.length()) {
            finding("piece position outside its value");
        }
        break;
    }
    case 10: {
        Kiv::ConnectionInSizeAnchor anchor(in, arg);
        in->nextU32();
        break;
    }
    case 11: in->payloadSectionIs(arg); break;
    case 12: {
        In::Position const saved = in->readPosition();
        in->nextU16();
        in->readPositionIs(saved);
        break;
    }
    case 13: in->entityIdAtIs(in->readPosition(), Kiv::EntityId(0x01020304, 0x05060708)); break;
    case 14: in->nextEntity(); break;
    default: in->nextTypeId(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 6) return -1;
    std::uint32_t const capacity = 8 + (std::uint32_t{data[0]} << 8 | data[1]) % 4089;
    std::uint32_t const start = (std::uint32_t{data[2]} << 8 | data[3]) % capacity;
    std::uint32_t const chunk = data[4];
    std::size_t const nOps = data[5];
    if (size < 6 + nOps) return -1;
    std::uint8_t const* ops = data + 6;
    std::uint8_t const* stream = ops + nOps;
    std::size_t left = size - 6 - nOps;
    std::size_t nextOp = 0;

    auto in = Kiv::newPtr<In>(capacity, start);
    Kiv::String8::Iterator piece;
    for (;;) {
        // Hand over what fits, a chunk at a time.
        std::uint32_t n = in->bytesFree();
        if (chunk && n > chunk) n = chunk;
        if (n > left) n = static_cast<std::uint32_t>(left);
        in->bytesEnq(stream, n);
        stream += n;
        left -= n;

        std::uint32_t const queued = in->bytesQueued();
        In::Position const frameStart = in->readPosition();
        In::Frame kind = In::noFrame;
        try {
            kind = in->frameBegin();
        } catch (Kiv::RangeException const&) {
            if (in->isInFrame() || in->readPosition() != frameStart) finding("a refused frame was entered");
            try {
                if (in->frameSkip()) continue;
            } catch (Kiv::RangeException const&) {
            }
            return 0;  // the stream cannot be read further
        } catch (...) {
            finding("the decoder let another exception out");
        }
        if (kind == In::noFrame) {
            if (n == 0) return 0;  // no progress: the rest cannot arrive
            continue;
        }
        checkInsideFrame(*in);
        In::Position const frameEnd = in->advanced(in->payloadStart(), in->payloadSize());
        for (int i = 0; i < 6 && nOps; ++i) {
            In::Position const position = in->readPosition();
            In::Position const limit = in->readLimit();
            try {
                operate(in, ops[nextOp++ % nOps], piece);
            } catch (Kiv::RangeException const&) {
                if (in->readPosition() != position || in->readLimit() != limit) finding("a refused read moved");
            } catch (...) {
                finding("a read let another exception out");
            }
            checkInsideFrame(*in);
        }
        // Leaving the frame consumes it and nothing more.
        in->frameEnd();
        if (in->isInFrame() || in->readPosition() != frameEnd ||
            queued - in->bytesQueued() != in->distance(frameStart, frameEnd)) {
            finding("leaving a frame did not end at the frame's end");
        }
    }
}
