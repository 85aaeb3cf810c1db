#!/usr/bin/env python3
"""Prints the changes of UTC offset of tz zones from 1970 to 2100 as the
system's own zone code sees them: "<zone> <instant> <offset>" lines, the
first of each zone at 1970-01-01 00:00 UTC. Usage: zone_changes.py DIR ZONE...
(DIR: the compiled zone files, e.g. /usr/share/zoneinfo)."""
import datetime
import sys
import zoneinfo

UTC = datetime.timezone.utc
FIRST = int(datetime.datetime(1970, 1, 1, tzinfo=UTC).timestamp())
END = int(datetime.datetime(2101, 1, 1, tzinfo=UTC).timestamp())
STEP = 86400  # no zone here keeps an offset for less than a day


def offset(zone, t):
    return int(datetime.datetime.fromtimestamp(t, zone).utcoffset().total_seconds())


def main():
    folder = sys.argv[1]
    for name in sys.argv[2:]:
        with open(folder + "/" + name, "rb") as f:
            zone = zoneinfo.ZoneInfo.from_file(f, key=name)
        t, now = FIRST, offset(zone, FIRST)
        print(name, t, now)
        while t < END:
            n = min(t + STEP, END)
            if offset(zone, n) == now:
                t = n
                continue
            a, b = t, n  # the change is in (a, b]
            while b - a > 1:
                m = (a + b) // 2
                if offset(zone, m) == now:
                    a = m
                else:
                    b = m
            t, now = b, offset(zone, b)
            print(name, t, now)


main()
