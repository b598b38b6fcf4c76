#!/usr/bin/python3
# The next runs the cron tests compare with, one JSON request a line, in the file named by the
# first argument (else on standard input):
# {"line": "0 9 * * 1-5", "zone": "Europe/Berlin", "start": 1765875600, "oracle": "croniter"}
# answered by one line: the next run in seconds, null when croniter finds none, or "refused" when it
# refuses the line.
#   croniter      croniter's get_next (the day fields ORed when both are restricted), asked on the
#                 zone's wall clock and its answer placed back in the zone: croniter 1.3.5 gives a
#                 run that lies past a change of the clocks the offset of the wrong side;
#   croniter-and  the same with day_or=False: standard cron's rule for a day field that begins
#                 with "*" but is not "*" alone, which makes both day fields count;
#   scan          the first whole minute after the start whose wall-clock time in the zone matches,
#                 found minute by minute, the fields expanded by croniter and combined as standard
#                 cron combines them; for starts next to a change of the clocks, where the wall
#                 clock skips or repeats an hour.
import json
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

from croniter import CroniterBadDateError, croniter


def scan(line, zone, start):
    words = line.split()
    fields = croniter(line, datetime.fromtimestamp(start, zone)).expanded
    sets = [None if f == ["*"] else set(f) for f in fields]
    starred = words[2].startswith("*") or words[4].startswith("*")
    t = start // 60 * 60 + 60
    for _ in range(60 * 24 * 60):
        lt = datetime.fromtimestamp(t, zone)
        values = [lt.minute, lt.hour, lt.day, lt.month, lt.isoweekday() % 7]
        ok = [s is None or v in s or (i == 4 and v == 0 and 7 in s) for i, (s, v) in enumerate(zip(sets, values))]
        days = (ok[2] and ok[4]) if starred else (ok[2] or ok[4])
        if ok[0] and ok[1] and ok[3] and days:
            return t
        t += 60
    raise RuntimeError("no run within sixty days of the start: " + line)


def answer(q):
    zone = ZoneInfo(q["zone"])
    start = q["start"]
    try:
        if q["oracle"] == "scan":
            return scan(q["line"], zone, start)
        wall = datetime.fromtimestamp(start, zone).replace(tzinfo=timezone.utc)
        it = croniter(q["line"], wall, day_or=q["oracle"] != "croniter-and")
        return int(it.get_next(datetime).replace(tzinfo=zone).timestamp())
    except CroniterBadDateError:
        return None
    except (ValueError, KeyError) as e:
        if "not acceptable" in str(e) or "Exactly 5" in str(e) or isinstance(e, KeyError):
            return "refused"
        raise


for text in open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin:
    if text.strip():
        print(json.dumps(answer(json.loads(text))), flush=True)
