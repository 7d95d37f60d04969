/* SFXcrc: CRC-32, table-driven, with a carry-less-multiply path for long
 * buffers on processors that have one.
 *
 * CrcTable[0] is the classic byte table: CrcTable[0][i] is the register after
 * shifting the byte i through eight steps of the reflected polynomial.
 * CrcTable[k][i] is CrcTable[0][i] shifted through k further zero bytes, so
 * that eight input bytes can be folded with eight independent look-ups
 * ("slicing by 8") instead of eight dependent ones.  The tables are built
 * here, on the first call that needs them, so that no caller has to know
 * they exist; they live in the data segment (8 KiB, no allocation), and
 * are the same whoever builds them, so a process builds them once for all
 * its installations.
 *
 * Slicing runs at about a quarter of the speed of zlib's crc32() on current
 * x86 processors, and the CRC sits on the path of every extracted byte, so
 * on x86 processors with PCLMULQDQ (checked once, with CPUID) long buffers
 * are folded 64 bytes at a time instead, 128 bytes at a time in 256-bit
 * registers where VPCLMULQDQ and AVX2 are there, which doubles the speed
 * again, and 256 bytes at a time in 512-bit registers where AVX-512 is
 * there too, which doubles it once more; see CrcFoldBlocks,
 * CrcFoldWideBlocks and CrcFoldWidestBlocks. */
#include "SFXcrc.h"

#include <string.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SFX_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
/* The 256-bit and 512-bit folding are a feature a build may leave out
 * (SFX_CRC_NO_WIDE_FOLDING): the shipped stub does, as the 128-bit folding
 * already checks bytes many times faster than its decoder makes them, and
 * the 256-bit one's code and its processor checks alone cost the image
 * some 350 bytes; the hosts keep them for their benchmarks. */
#ifndef SFX_CRC_NO_WIDE_FOLDING
#define SFX_CRC_WIDE 1
#endif
#endif

static uint32_t CrcTable[8][256];

static uint32_t LoadLittle32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

/* Slicing by 8: the register is XORed into the first four bytes; each of the
 * eight bytes then goes through the table that shifts it past the bytes
 * that follow it in the group. */
static uint32_t CrcSlices(const uint8_t *bytes, int32_t count, uint32_t c)
{
    while (count >= 8) {
        uint32_t lo = LoadLittle32(bytes) ^ c;
        uint32_t hi = LoadLittle32(bytes + 4);
        c = CrcTable[7][lo & 0xFF] ^ CrcTable[6][(lo >> 8) & 0xFF] ^ CrcTable[5][(lo >> 16) & 0xFF] ^
            CrcTable[4][lo >> 24] ^ CrcTable[3][hi & 0xFF] ^ CrcTable[2][(hi >> 8) & 0xFF] ^
            CrcTable[1][(hi >> 16) & 0xFF] ^ CrcTable[0][hi >> 24];
        bytes += 8;
        count -= 8;
    }
    while (count > 0) {
        c = CrcTable[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
        count--;
    }
    return c;
}

#ifdef SFX_CRC_CLMUL
/* Folding with carry-less multiplication.
 *
 * The CRC register is the remainder, modulo the polynomial P, of the data
 * read as one long polynomial over GF(2) (times x^32, the register XORed into
 * its first 32 bits).  Only that remainder matters, so any 128-bit piece A
 * followed by D more bits may be replaced by a 128-bit value congruent to
 * A * x^D, XORed into the piece D bits further on.  With A split into 64-bit
 * halves, A * x^D = Ahigh * x^(D+64) + Alow * x^D, and each product is one
 * 64 x 64 carry-less multiplication by a constant x^k mod P.
 *
 * The data is bit-reflected (the first bit is bit 0 of the first byte), so
 * in a 64-bit lane bit i holds the coefficient of x^(63-i), and the 127-bit
 * product of two lanes comes out one position short of a reflected 128-bit
 * value: multiplying by the lane for x^(k-1) mod P gives the factor x^k.
 * FoldConstant builds that lane: the remainder has degree below 32, so it
 * fills the lane's high half, coefficient d at bit 63 - d.
 *
 * Four 128-bit accumulators take 64 bytes per step (each folded over
 * D = 512 bits); they are then folded into one (D = 128), which is stored
 * and run through the table from a register of 0: being congruent to all
 * the data so far, it leaves the same register. */
static bool CrcUseFolding;
static uint64_t Fold512[2];
static uint64_t Fold128[2];
#ifdef SFX_CRC_WIDE
static bool CrcUseWideFolding;
static uint64_t Fold1024[4];
static uint64_t Fold256[4];
static bool CrcUseWidestFolding;
static uint64_t Fold2048[8];
static uint64_t Fold512x4[8];
#endif

static uint64_t FoldConstant(unsigned power)
{
    /* x^power mod P, in the usual (unreflected) bit order. */
    uint32_t r = 1;
    for (unsigned i = 0; i < power; i++)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    uint32_t reflected = 0;
    for (int i = 0; i < 32; i++)
        if (r & (1u << i))
            reflected |= 1u << (31 - i);
    return (uint64_t)reflected << 32;
}

static void PrepareFolding()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    /* CPUID 1: ECX bit 1 is PCLMULQDQ, EDX bit 26 is SSE2. */
    CrcUseFolding = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 1)) && (edx & (1u << 26));
    Fold512[0] = FoldConstant(512 + 64 - 1);
    Fold512[1] = FoldConstant(512 - 1);
    Fold128[0] = FoldConstant(128 + 64 - 1);
    Fold128[1] = FoldConstant(128 - 1);
#ifdef SFX_CRC_WIDE
    /* CPUID 7: EBX bit 5 is AVX2, ECX bit 10 is VPCLMULQDQ; CPUID 1, ECX
     * bit 27: the system saves the extended registers, and XCR0 bits 1
     * and 2 say it saves the 256-bit ones whole. */
    bool systemSavesYmm = false;
    if (CrcUseFolding && (ecx & (1u << 27))) {
        uint32_t xcr0Low, xcr0High;
        __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        systemSavesYmm = (xcr0Low & 6) == 6;
    }
    CrcUseWideFolding =
        systemSavesYmm && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 5)) && (ecx & (1u << 10));
    /* Lane 0 (the earlier half) moves by D + 64 bits, lane 1 by D; a
     * 256-bit register holds two such pairs, one per 128-bit half. */
    Fold1024[0] = Fold1024[2] = FoldConstant(1024 + 64 - 1);
    Fold1024[1] = Fold1024[3] = FoldConstant(1024 - 1);
    Fold256[0] = Fold256[2] = FoldConstant(256 + 64 - 1);
    Fold256[1] = Fold256[3] = FoldConstant(256 - 1);
    /* CPUID 7: EBX bit 16 is AVX-512F; XCR0 bits 5 to 7: the system saves
     * the 512-bit registers and the mask registers. */
    bool systemSavesZmm = false;
    if (CrcUseWideFolding) {
        uint32_t xcr0Low, xcr0High;
        __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        systemSavesZmm = (xcr0Low & 0xE6) == 0xE6;
    }
    /* Not in Windows builds (the 64-bit packer): GCC for Windows keeps the
     * stack aligned to 16 bytes only, the 512-bit code has never run on
     * Windows here, and the packer's time is in its compressor. */
#ifndef _WIN32
    CrcUseWidestFolding = systemSavesZmm && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 16));
#else
    (void)systemSavesZmm;
#endif
    for (int i = 0; i < 8; i += 2) {
        Fold2048[i] = FoldConstant(2048 + 64 - 1);
        Fold2048[i + 1] = FoldConstant(2048 - 1);
        Fold512x4[i] = FoldConstant(512 + 64 - 1);
        Fold512x4[i + 1] = FoldConstant(512 - 1);
    }
#endif
}

__attribute__((target("pclmul,sse2"))) static inline __m128i FoldInto(__m128i a, __m128i constants, __m128i b)
{
    __m128i early = _mm_clmulepi64_si128(a, constants, 0x00);
    __m128i late = _mm_clmulepi64_si128(a, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(early, late), b);
}

/* Folds blocks of 64 bytes (at least one); the register after them. */
__attribute__((target("pclmul,sse2"))) static uint32_t CrcFoldBlocks(const uint8_t *bytes, int32_t blocks, uint32_t crc)
{
    const __m128i *p = (const __m128i *)bytes;
    __m128i k512 = _mm_loadu_si128((const __m128i *)Fold512);
    __m128i k128 = _mm_loadu_si128((const __m128i *)Fold128);
    __m128i a0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128((int)crc));
    __m128i a1 = _mm_loadu_si128(p + 1);
    __m128i a2 = _mm_loadu_si128(p + 2);
    __m128i a3 = _mm_loadu_si128(p + 3);
    for (int32_t i = 1; i < blocks; i++) {
        p += 4;
        a0 = FoldInto(a0, k512, _mm_loadu_si128(p));
        a1 = FoldInto(a1, k512, _mm_loadu_si128(p + 1));
        a2 = FoldInto(a2, k512, _mm_loadu_si128(p + 2));
        a3 = FoldInto(a3, k512, _mm_loadu_si128(p + 3));
    }
    __m128i a = FoldInto(FoldInto(FoldInto(a0, k128, a1), k128, a2), k128, a3);
    uint8_t rest[16];
    _mm_storeu_si128((__m128i *)rest, a);
    return CrcSlices(rest, 16, 0);
}

#ifdef SFX_CRC_WIDE
__attribute__((target("vpclmulqdq,avx2"))) static inline __m256i FoldWideInto(__m256i a, __m256i constants, __m256i b)
{
    __m256i early = _mm256_clmulepi64_epi128(a, constants, 0x00);
    __m256i late = _mm256_clmulepi64_epi128(a, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(early, late), b);
}

/* The same with four 256-bit accumulators, 128 bytes per step, each
 * 128-bit half folded over D = 1024 bits; they are then folded into one
 * (D = 256), whose two halves are folded as above (D = 128). */
__attribute__((target("vpclmulqdq,avx2"))) static uint32_t CrcFoldWideBlocks(const uint8_t *bytes, int32_t blocks,
                                                                             uint32_t crc)
{
    const __m256i *p = (const __m256i *)bytes;
    __m256i k1024 = _mm256_loadu_si256((const __m256i *)Fold1024);
    __m256i k256 = _mm256_loadu_si256((const __m256i *)Fold256);
    __m256i a0 = _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)crc)));
    __m256i a1 = _mm256_loadu_si256(p + 1);
    __m256i a2 = _mm256_loadu_si256(p + 2);
    __m256i a3 = _mm256_loadu_si256(p + 3);
    for (int32_t i = 1; i < blocks; i++) {
        p += 4;
        a0 = FoldWideInto(a0, k1024, _mm256_loadu_si256(p));
        a1 = FoldWideInto(a1, k1024, _mm256_loadu_si256(p + 1));
        a2 = FoldWideInto(a2, k1024, _mm256_loadu_si256(p + 2));
        a3 = FoldWideInto(a3, k1024, _mm256_loadu_si256(p + 3));
    }
    __m256i a = FoldWideInto(FoldWideInto(FoldWideInto(a0, k256, a1), k256, a2), k256, a3);
    __m128i k128 = _mm_loadu_si128((const __m128i *)Fold128);
    __m128i last = FoldInto(_mm256_castsi256_si128(a), k128, _mm256_extracti128_si256(a, 1));
    uint8_t rest[16];
    _mm_storeu_si128((__m128i *)rest, last);
    return CrcSlices(rest, 16, 0);
}

/* Where the processor has AVX-512 the same again with four 512-bit
 * accumulators, 256 bytes per step (D = 2048), folded into one (D = 512)
 * and its two 256-bit halves into one (D = 256), then as above: twice the
 * speed of the 256-bit folding on the processors that have both. */
__attribute__((target("vpclmulqdq,avx512f"))) static inline __m512i FoldWidestInto(__m512i a, __m512i constants,
                                                                                    __m512i b)
{
    __m512i early = _mm512_clmulepi64_epi128(a, constants, 0x00);
    __m512i late = _mm512_clmulepi64_epi128(a, constants, 0x11);
    return _mm512_xor_si512(_mm512_xor_si512(early, late), b);
}

__attribute__((target("vpclmulqdq,avx512f,avx2"))) static uint32_t CrcFoldWidestBlocks(const uint8_t *bytes,
                                                                                       int32_t blocks, uint32_t crc)
{
    const uint8_t *p = bytes;
    __m512i k2048 = _mm512_loadu_si512(Fold2048);
    __m512i k512 = _mm512_loadu_si512(Fold512x4);
    __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)crc)));
    __m512i a1 = _mm512_loadu_si512(p + 64);
    __m512i a2 = _mm512_loadu_si512(p + 128);
    __m512i a3 = _mm512_loadu_si512(p + 192);
    for (int32_t i = 1; i < blocks; i++) {
        p += 256;
        a0 = FoldWidestInto(a0, k2048, _mm512_loadu_si512(p));
        a1 = FoldWidestInto(a1, k2048, _mm512_loadu_si512(p + 64));
        a2 = FoldWidestInto(a2, k2048, _mm512_loadu_si512(p + 128));
        a3 = FoldWidestInto(a3, k2048, _mm512_loadu_si512(p + 192));
    }
    __m512i a = FoldWidestInto(FoldWidestInto(FoldWidestInto(a0, k512, a1), k512, a2), k512, a3);
    __m256i k256 = _mm256_loadu_si256((const __m256i *)Fold256);
    /* The masked extractions: GCC 12's plain ones warn of an undefined
     * value they merge nothing from. */
    __m256i half =
        FoldWideInto(_mm512_maskz_extracti64x4_epi64(0xFF, a, 0), k256, _mm512_maskz_extracti64x4_epi64(0xFF, a, 1));
    __m128i k128 = _mm_loadu_si128((const __m128i *)Fold128);
    __m128i last = FoldInto(_mm256_castsi256_si128(half), k128, _mm256_extracti128_si256(half, 1));
    uint8_t rest[16];
    _mm_storeu_si128((__m128i *)rest, last);
    return CrcSlices(rest, 16, 0);
}
#endif
#endif

static bool CrcTablesBuilt;

static void BuildCrcTables()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        CrcTable[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
        for (int k = 1; k < 8; k++)
            CrcTable[k][i] = CrcTable[0][CrcTable[k - 1][i] & 0xFF] ^ (CrcTable[k - 1][i] >> 8);
#ifdef SFX_CRC_CLMUL
    PrepareFolding();
#endif
    CrcTablesBuilt = true;
}

/* Out of line: the key schedule calls it twice for every byte it
 * decrypts, and inlined there its first-use check took a copy at each
 * call (16 bytes of the image). */
__attribute__((noinline)) uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc)
{
    if (!CrcTablesBuilt)
        BuildCrcTables();
    return CrcTable[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

void CrcUpdateBuffer(const uint8_t *bytes, int32_t count, uint32_t &crc)
{
    if (!CrcTablesBuilt)
        BuildCrcTables();
    uint32_t c = crc;
#ifdef SFX_CRC_CLMUL
#ifdef SFX_CRC_WIDE
    if (CrcUseWidestFolding && count >= 512) {
        int32_t blocks = count / 256;
        c = CrcFoldWidestBlocks(bytes, blocks, c);
        bytes += blocks * 256;
        count -= blocks * 256;
    }
    if (CrcUseWideFolding && count >= 256) {
        int32_t blocks = count / 128;
        c = CrcFoldWideBlocks(bytes, blocks, c);
        bytes += blocks * 128;
        count -= blocks * 128;
    }
#endif
    if (CrcUseFolding && count >= 128) {
        int32_t blocks = count / 64;
        c = CrcFoldBlocks(bytes, blocks, c);
        bytes += blocks * 64;
        count -= blocks * 64;
    }
#endif
    crc = CrcSlices(bytes, count, c);
}
