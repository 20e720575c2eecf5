// The fast paths: one loop per (destination, source, transform) triple of
// the formats that models use. Each is built from its two layouts at compile
// time, so the loop holds no test per component; each writes exactly what
// the general conversion writes.
#include <cstring>

#include "engine/gr/grfvfint.h"

namespace {

using namespace grfvf;

template <uint32_t D, uint32_t S, uint32_t X>
class FastPath final : public GrFvfConverter {
    static constexpr GrFvfLayout DL{D}, SL{S};
    static constexpr uint32_t DEST_SETS = GR_FVF_TEXCOORD_COUNT(D), SOURCE_SETS = GR_FVF_TEXCOORD_COUNT(S);
    static constexpr uint32_t COPY_SETS = DEST_SETS < SOURCE_SETS ? DEST_SETS : SOURCE_SETS;

    // The layouts these loops assume: a position in both, coordinate sets
    // from set 0 on, a group word only where the source has one too, a frame
    // only from a source with normal, tangent and bitangent.
    static_assert((D & GR_FVF_POSITION) && (S & GR_FVF_POSITION));
    static_assert((D & GR_FVF_TEXCOORD_MASK) == GR_FVF_TEXCOORDS(DEST_SETS));
    static_assert((S & GR_FVF_TEXCOORD_MASK) == GR_FVF_TEXCOORDS(SOURCE_SETS));
    static_assert(!(D & GR_FVF_GROUP) || ((S & GR_FVF_GROUP) && !X));
    static_assert(!(D & (GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    static_assert(!(D & GR_FVF_TANGENT_FRAME) ||
                  ((S & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)) ==
                   (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));

    // m is a local copy: stores into the vertex bytes cannot change it, so
    // it stays in registers.
    static void Vertex(uint8_t* d, const uint8_t* s, [[maybe_unused]] const GrMatrix& m) {
        if constexpr (X != 0)
            Point(d, m, s);
        else
            memcpy(d, s, 12);
        if constexpr ((D & GR_FVF_GROUP) != 0)
            memcpy(d + 12, s + 12, 4);
        if constexpr ((D & GR_FVF_NORMAL) != 0) {
            uint8_t* dn = d + DL.offset[2];
            if constexpr ((S & GR_FVF_NORMAL) == 0)
                memset(dn, 0, 12);
            else if constexpr (X != 0)
                StoreVector(dn, Direction(m, s + SL.offset[2]));
            else
                memcpy(dn, s + SL.offset[2], 12);
        }
        if constexpr ((D & GR_FVF_TANGENT_FRAME) != 0) {
            uint8_t* df = d + DL.offset[6];
            constexpr int32_t PARTS[3] = {SL.offset[2], SL.offset[4], SL.offset[5]};
            for (int32_t part : PARTS) {
                StoreU32(df, Pack(X != 0 ? Direction(m, s + part) : LoadVector(s + part)));
                df += 4;
            }
        }
        if constexpr (COPY_SETS != 0)
            memcpy(d + DL.offset[8], s + SL.offset[8], 8 * COPY_SETS);
        if constexpr (DEST_SETS > COPY_SETS)
            memset(d + DL.offset[8] + 8 * COPY_SETS, 0, 8 * (DEST_SETS - COPY_SETS));
    }

public:
    FastPath() { GrFvfRegisterConverter(this, D, S, X); }

    void Convert(uint8_t* dest, const uint8_t* destTerm, const uint8_t* source, uint32_t count,
                 const GrMatrix* transforms) const override {
        if constexpr (X != 0 && (S & GR_FVF_GROUP) != 0) {
            for (uint32_t i = 0; i < count; ++i, dest += DL.stride, source += SL.stride) {
                const GrMatrix m = Transform(transforms, source + 12);
                Vertex(dest, source, m);
            }
        } else {
            const GrMatrix m = X != 0 ? transforms[0] : GrMatrix{};
            for (uint32_t i = 0; i < count; ++i, dest += DL.stride, source += SL.stride)
                Vertex(dest, source, m);
        }
        ASSERT(dest == destTerm);
    }
};

// Transform yes (1) or no (0) as in the table the back end relies on.
FastPath<0x0001, 0x0005, 0> s_fast1;
FastPath<0x0005, 0x0001, 0> s_fast2;
FastPath<0x0005, 0x0007, 1> s_fast3;
FastPath<0x0101, 0x0105, 0> s_fast4;
FastPath<0x0105, 0x0101, 0> s_fast5;
FastPath<0x0105, 0x0105, 1> s_fast6;
FastPath<0x0101, 0x0103, 1> s_fast7;
FastPath<0x0105, 0x0107, 1> s_fast8;
FastPath<0x0301, 0x0305, 0> s_fast9;
FastPath<0x0305, 0x0301, 0> s_fast10;
FastPath<0x0305, 0x0305, 1> s_fast11;
FastPath<0x0305, 0x0307, 1> s_fast12;
FastPath<0x0701, 0x0705, 0> s_fast13;
FastPath<0x0705, 0x0701, 0> s_fast14;
FastPath<0x0705, 0x0705, 1> s_fast15;
FastPath<0x0705, 0x0707, 1> s_fast16;
FastPath<0x0F01, 0x0F05, 0> s_fast17;
FastPath<0x0F05, 0x0F01, 0> s_fast18;
FastPath<0x0F05, 0x0F05, 1> s_fast19;
FastPath<0x0F05, 0x0F07, 1> s_fast20;
FastPath<0x0005, 0x0105, 0> s_fast21;
FastPath<0x0005, 0x0305, 0> s_fast22;
FastPath<0x0005, 0x0705, 0> s_fast23;
FastPath<0x0005, 0x0F05, 0> s_fast24;
FastPath<0x0005, 0x0107, 1> s_fast25;
FastPath<0x0005, 0x0307, 1> s_fast26;
FastPath<0x0005, 0x0707, 1> s_fast27;
FastPath<0x0005, 0x0F07, 1> s_fast28;
FastPath<0x0705, 0x0105, 0> s_fast29;
FastPath<0x0705, 0x0305, 0> s_fast30;
FastPath<0x0105, 0x0305, 0> s_fast31;
FastPath<0x0705, 0x0105, 1> s_fast32;
FastPath<0x0705, 0x0305, 1> s_fast33;
FastPath<0x0105, 0x0305, 1> s_fast34;
FastPath<0x0141, 0x0135, 0> s_fast35;
FastPath<0x0341, 0x0335, 0> s_fast36;
FastPath<0x0341, 0x0337, 1> s_fast37;
FastPath<0x0343, 0x0337, 0> s_fast38;
FastPath<0x0741, 0x0735, 0> s_fast39;
FastPath<0x0741, 0x0737, 1> s_fast40;
FastPath<0x0743, 0x0737, 0> s_fast41;
FastPath<0x0F41, 0x0F37, 1> s_fast42;
FastPath<0x0F43, 0x0F37, 0> s_fast43;
FastPath<0x0F41, 0x0F35, 0> s_fast44;

}  // namespace

void IGrFvfFastLink() {}
