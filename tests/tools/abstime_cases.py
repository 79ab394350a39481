#!/usr/bin/env python3
"""Writes tests/osdep/AbsTimeCases.h: expected results of AbsTime's
conversions, computed with exact rational arithmetic (fractions, datetime),
independently of the library's 128-bit code.

A value is the 128-bit integer V of the time (V / 2^64 seconds). Run from the
repository root:  python3 tests/tools/abstime_cases.py > tests/osdep/AbsTimeCases.h
"""
from datetime import datetime, timedelta
from fractions import Fraction
import math
import random
import struct

ONE = 1 << 64
M128 = 1 << 128
OK, INVALID, OVERFLOW = 0, -50003, -50175

UNITS = [  # code, factor, multiplies to units
    (919263159, 10**18, True), (919263162, 10**15, True), (919263165, 10**12, True),
    (919263168, 10**9, True), (919263170, 10**7, True), (919263171, 10**6, True),
    (919263174, 1000, True), (919263177, 1, True), (919263179, 60, False),
    (919263181, 3600, False), (919263183, 86400, False),
]
UNIT_NAMES = {919263159: "kAttosecond", 919263162: "kFemtosecond", 919263165: "kPicosecond",
              919263168: "kNanosecond", 919263170: "kFileTimeTick", 919263171: "kMicrosecond",
              919263174: "kMillisecond", 919263177: "kSecond", 919263179: "kMinute",
              919263181: "kHour", 919263183: "kDay"}


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def fits128(v):
    return -(1 << 127) <= v < (1 << 127)


def raw_of(seconds):
    """V of an exact number of seconds, truncated toward minus infinity."""
    return math.floor(Fraction(seconds) * ONE)


def since1904(dt):
    d = dt - datetime(1904, 1, 1)
    return d.days * 86400 + d.seconds, Fraction(d.microseconds, 10**6)


class Status:
    def __init__(self):
        self.code = OK

    def report(self, code):
        if self.code >= 0:
            self.code = code


def scale_to_units(v, unit, status):
    entry = [u for u in UNITS if u[0] == unit]
    if not entry:
        status.report(INVALID)
        return v
    _, factor, multiplies = entry[0]
    if multiplies:
        exact = v * factor
        if not fits128(exact):
            status.report(OVERFLOW)
        return signed(exact, 128)
    # Counts round the exact quotient.
    return Fraction(v, factor)


def scale_from_units(v, unit, status):
    _, factor, multiplies = [u for u in UNITS if u[0] == unit][0]
    if not multiplies:
        exact = v * factor
        if not fits128(exact):
            status.report(OVERFLOW)
        return signed(exact, 128)
    q = abs(v) // factor
    return q if v >= 0 else -q


def round_whole(v, mode, lo, hi, status):
    x = Fraction(v, ONE)
    if mode == 1:
        r = round(x)  # ties to even
    elif mode == 2:
        r = math.trunc(x)
    elif mode == 3:
        r = math.ceil(x)
    elif mode == 4:
        r = math.floor(x)
    else:
        status.report(INVALID)
        r = math.trunc(x)
    if not lo <= r <= hi:
        status.report(OVERFLOW)
    return r


def count(v, unit, mode, bits):
    status = Status()
    scaled = scale_to_units(v, unit, status)
    r = round_whole(scaled, mode, -(1 << (bits - 1)), (1 << (bits - 1)) - 1, status)
    return signed(r, bits), status.code


def parts(v):
    v &= M128 - 1
    return signed(v >> 64, 64), v & (ONE - 1)


def int64_literal(n):
    return "INT64_MIN" if n == -(1 << 63) else "%dLL" % n


def time_literal(v):
    whole, fraction = parts(v)
    return "{%s, 0x%016Xull}" % (int64_literal(whole), fraction)


def out(line=""):
    print(line)


def count_cases():
    noon2000, _ = since1904(datetime(2000, 1, 1))
    y2038, _ = since1904(datetime(2038, 1, 19, 3, 14, 8))
    values = [
        ("zero", 0), ("1.5 s", raw_of(Fraction(3, 2))), ("2.5 s", raw_of(Fraction(5, 2))),
        ("3.5 s", raw_of(Fraction(7, 2))), ("-2.5 s", raw_of(Fraction(-5, 2))),
        ("-2.7 s", raw_of(Fraction(-27, 10))), ("2.1 s", raw_of(Fraction(21, 10))),
        ("-2.1 s", raw_of(Fraction(-21, 10))), ("2.9 s", raw_of(Fraction(29, 10))),
        ("-0.3 s", raw_of(Fraction(-3, 10))), ("-0.5 s", raw_of(Fraction(-1, 2))),
        ("smallest step", 1), ("minus smallest step", -1),
        ("90 s", raw_of(90)), ("-90 s", raw_of(-90)), ("150 s", raw_of(150)),
        # Quotients by 60, 3600 and 86400 a little beyond a whole or half unit.
        ("60 s + smallest step", (60 << 64) + 1), ("-60 s - smallest step", -(60 << 64) - 1),
        ("30 s + smallest step", (30 << 64) + 1), ("-30 s - smallest step", -(30 << 64) - 1),
        ("1800 s + smallest step", (1800 << 64) + 1), ("43200 s + smallest step", (43200 << 64) + 1),
        ("1.25 ms + 0.5 ns", raw_of(Fraction(125, 100000) + Fraction(1, 2 * 10**9))),
        ("half a tick", raw_of(Fraction(1, 2 * 10**7))),
        ("2000-01-01", raw_of(noon2000)), ("2038-01-19 03:14:08 since 1904", raw_of(y2038)),
        ("2^31 s", raw_of(2**31)), ("2^31 - 0.5 s", raw_of(2**31 - Fraction(1, 2))),
        ("-2^31 - 0.5 s", raw_of(-2**31 - Fraction(1, 2))),
        ("2^63 - 1 s + 0.5", ((2**63 - 1) << 64) + (1 << 63)),
        ("2^63 - 1 s + 0.25", ((2**63 - 1) << 64) + (1 << 62)),
        ("largest", (1 << 127) - 1), ("no time", -(1 << 127)),
        ("no time + smallest step", -(1 << 127) + 1),
        ("-2^63 s + 0.5", -(1 << 127) + (1 << 63)),
        ("9.3e10 years", raw_of(2**61 + Fraction(1, 3))),
    ]
    modes = [1, 2, 3, 4, 0, 5]
    out("// {label, value, unit, mode, count64, status64, count32, status32}")
    out("const CountCase kCountCases[] = {")
    for label, v in values:
        for unit, _, _ in UNITS + [(919263169, 0, True)]:
            for mode in modes:
                if mode in (0, 5) and unit != 919263177:
                    continue
                c64, s64 = count(v, unit, mode, 64)
                c32, s32 = count(v, unit, mode, 32)
                name = UNIT_NAMES.get(unit, "919263169")
                out('    {"%s", %s, %s, %d, %s, %d, %d, %d},' % (
                    label, time_literal(v), name, mode, int64_literal(c64), s64, c32, s32))
    out("};")


def remainder_cases():
    out("// {label, value, unit, remainder, status}")
    out("const RemainderCase kRemainderCases[] = {")
    values = [("-0.25 s", raw_of(Fraction(-1, 4))), ("90.75 s", raw_of(Fraction(363, 4))),
              ("-90.75 s", raw_of(Fraction(-363, 4))), ("2.0001237 s", raw_of(Fraction(20001237, 10**7))),
              ("-2.0001237 s", raw_of(Fraction(-20001237, 10**7))),
              ("1 day 1 h 1 s", raw_of(90001)), ("-1 day 1 h 1 s", raw_of(-90001)),
              ("1/3 s", raw_of(Fraction(1, 3)))]
    for label, v in values:
        for unit, factor, multiplies in UNITS:
            status = Status()
            if unit == 919263177:
                rem = v & (ONE - 1)
            else:
                scaled = scale_to_units(v, unit, status)
                whole = round_whole(scaled, 2, -(1 << 63), (1 << 63) - 1, status)
                # Toward zero the exact and the truncated quotient agree.
                back = scale_from_units(whole << 64, unit, status)
                rem = signed(v - back, 128)
            out('    {"%s", %s, %s, %s, %d},' % (label, time_literal(v), UNIT_NAMES[unit],
                                                time_literal(rem), status.code))
    out("};")


def arithmetic_cases():
    rng = random.Random(19040101)
    pairs = [
        (raw_of(Fraction(3, 2)), raw_of(Fraction(-1, 4))),
        (raw_of(Fraction(-7, 3)), raw_of(Fraction(-5, 7))),
        (raw_of(3), raw_of(Fraction(1, 3))),
        (1, 1), (1, (1 << 63)), (3, (1 << 63)), (-3, (1 << 63)),
        (raw_of(2**62), raw_of(2)), (raw_of(-2**62), raw_of(2)), (raw_of(2**62), raw_of(-2)),
        (raw_of(2**62), raw_of(Fraction(5, 2))), ((1 << 127) - 1, raw_of(1)),
        (-(1 << 127), raw_of(-1)), (-(1 << 127), raw_of(1)),
        (raw_of(1000), raw_of(Fraction(1, 1024))), (raw_of(12345), 0),
    ]
    for _ in range(24):
        a = signed(rng.getrandbits(rng.randint(1, 128)), 128)
        b = signed(rng.getrandbits(rng.randint(1, 128)), 128)
        pairs.append((a, b))
    out("// {a, b, product, product status, quotient, remainder, quotient status}")
    out("const ArithmeticCase kArithmeticCases[] = {")
    for a, b in pairs:
        negative = (a < 0) != (b < 0)
        p = abs(a) * abs(b)
        mag = p >> 64
        if p & (ONE - 1) >= (1 << 63):
            mag += 1
        product = -mag if negative else mag
        pstatus = OK if fits128(product) else OVERFLOW
        if b == 0:
            q, r, qstatus = 0, 0, INVALID
        else:
            qm = (abs(a) << 64) // abs(b)
            rm = ((abs(a) << 64) - qm * abs(b)) >> 64
            q = -qm if negative else qm
            r = -rm if a < 0 else rm
            qstatus = OK if fits128(q) else OVERFLOW
        out("    {%s, %s, %s, %d, %s, %s, %d}," % (time_literal(a), time_literal(b),
                                                 time_literal(product), pstatus, time_literal(q),
                                                 time_literal(r), qstatus))
    out("};")


def double_cases():
    def bits_of(x):
        return struct.unpack("<Q", struct.pack("<d", x))[0]
    out("// {bits of the double, value}: the conversion from a double")
    out("const FromDoubleCase kFromDoubleCases[] = {")
    xs = [1.5, -0.25, 0.1, -0.1, 1e-20, 5e-20, 1e-19, -1e-19, 3029529600.123, -2082844800.5,
          2.0**62, -2.0**62, 9.2e18, -9.2e18, 5e-324, -5e-324, 2.2250738585072014e-308, 0.0,
          -0.0, 1.0 - 2.0**-53, 2.0**-64, 2.0**-65, 3.0 * 2.0**-66, 123456789.000000001]
    for x in xs:
        v = Fraction(x) * ONE
        raw = math.floor(abs(v))
        raw = -raw if x < 0 else raw
        out("    {0x%016Xull, %s},  // %r" % (bits_of(x), time_literal(raw), x))
    out("};")
    out("// {value, double}: the conversion to a double (words summed in doubles)")
    out("const ToDoubleCase kToDoubleCases[] = {")
    values = [0, raw_of(Fraction(3, 2)), raw_of(Fraction(-1, 4)), 1, -1, (1 << 127) - 1,
              -(1 << 127), raw_of(3029529600) + (1 << 63), raw_of(Fraction(1, 3)),
              raw_of(-Fraction(10**12, 7)), (0xFFFFFFFF << 96) >> 1, 0x123456789ABCDEF0123456789ABCDEF]
    for v in values:
        m = abs(v)
        w = [(m >> (32 * i)) & 0xFFFFFFFF for i in range(4)]
        d = float(w[0]) * 2.0**-64 + float(w[1]) * 2.0**-32 + float(w[2]) + float(w[3]) * 2.0**32
        d = -d if v < 0 else d
        out("    {%s, %s},  // nearest double %r" % (time_literal(v), d.hex(), float(Fraction(v, ONE))))
    out("};")


def epoch_cases():
    out("// {label, value, epoch, seconds after it (rounded down), 100-ns ticks after it (nearest)}")
    out("const EpochCase kEpochCases[] = {")
    dates = [datetime(2000, 1, 1), datetime(1904, 1, 1), datetime(1970, 1, 1), datetime(1601, 1, 1),
             datetime(1, 1, 1), datetime(2038, 1, 19, 3, 14, 7), datetime(2009, 5, 4, 14, 5, 9, 123400),
             datetime(1969, 12, 31, 23, 59, 59, 999999), datetime(9999, 12, 31, 23, 59, 59, 999999),
             datetime(1600, 2, 29, 12), datetime(2400, 2, 29)]
    for dt in dates:
        whole, frac = since1904(dt)
        v = raw_of(whole + frac)
        for epoch in (1, 1601, 1970):
            start = datetime(epoch, 1, 1)
            d = start - datetime(1904, 1, 1)
            offset = d.days * 86400
            x = Fraction(v, ONE) - offset
            ticks = round(x * 10**7)
            out('    {"%s", %s, %d, %s, %s},' % (dt.isoformat(), time_literal(v), epoch,
                                                 int64_literal(math.floor(x)), int64_literal(ticks)))
    out("};")


def main():
    out("// Generated by tests/tools/abstime_cases.py from exact rational arithmetic;")
    out("// regenerate rather than edit.")
    out("#pragma once")
    out()
    out("#include <cstdint>")
    out()
    out("namespace abstime_cases {")
    out()
    out("struct Value { std::int64_t whole; std::uint64_t fraction; };")
    out("struct CountCase { const char* label; Value value; std::int32_t unit; std::int32_t mode;")
    out("                   std::int64_t count64; std::int32_t status64; std::int32_t count32;")
    out("                   std::int32_t status32; };")
    out("struct RemainderCase { const char* label; Value value; std::int32_t unit; Value remainder;")
    out("                       std::int32_t status; };")
    out("struct ArithmeticCase { Value a, b, product; std::int32_t productStatus; Value quotient,")
    out("                        remainder; std::int32_t quotientStatus; };")
    out("struct FromDoubleCase { std::uint64_t bits; Value value; };")
    out("struct ToDoubleCase { Value value; double expected; };")
    out("struct EpochCase { const char* label; Value value; std::int32_t epoch;")
    out("                   std::int64_t seconds; std::int64_t ticks; };")
    out()
    out("constexpr std::int32_t kAttosecond = 919263159, kFemtosecond = 919263162,")
    out("    kPicosecond = 919263165, kNanosecond = 919263168, kFileTimeTick = 919263170,")
    out("    kMicrosecond = 919263171, kMillisecond = 919263174, kSecond = 919263177,")
    out("    kMinute = 919263179, kHour = 919263181, kDay = 919263183;")
    out()
    count_cases()
    out()
    remainder_cases()
    out()
    arithmetic_cases()
    out()
    double_cases()
    out()
    epoch_cases()
    out()
    out("}  // namespace abstime_cases")


if __name__ == "__main__":
    main()
