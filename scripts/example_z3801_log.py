#!/usr/bin/env python3
"""Writes a synthetic z3801.log for trying tarnstat: a day of records twelve seconds apart (a
two-second tick), stamped to the minute as tarnview stamps them, with a 1PPS reading made of
white phase noise (the GPS timing) over an oscillator whose frequency wanders (white and
random-walk frequency noise). Two readings are missing, as when a reply is lost."""
import argparse
import random

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
parser.add_argument("output", nargs="?", default="z3801.log",
                    help="the log to write (default z3801.log in the working directory)")
arguments = parser.parse_args()

random.seed(1065)
out = open(arguments.output, "w", newline="")
out.write("UTC,EFC,PPS\r\n")
tau0 = 12.0
phase = 0.0
frequency = 0.0
start = 20 * 60 + 4  # 20:04 on 2007-02-04
for k in range(7200):
    frequency += random.gauss(0.0, 2e-14)
    phase += (frequency + random.gauss(0.0, 1.5e-11)) * tau0
    reading = phase + random.gauss(0.0, 3e-9)
    minute = start + int(k * tau0 // 60)
    day, minute = divmod(minute, 1440)
    stamp = "200702%02d%02d%02d" % (4 + day, minute // 60, minute % 60)
    mantissa, exponent = ("%+.2E" % reading).split("E")
    pps = "%sE%+04d" % (mantissa, int(exponent))
    efc = "%+7d" % (713395 + int(frequency * 1e12))
    if k in (1234, 5678):
        out.write("%s, %s,\r\n" % (stamp, efc))  # a lost 1PPS reply
    else:
        out.write("%s, %s,%s\r\n" % (stamp, efc, pps))
