# Sourced by the bench scripts: which cores this script may run on, and how busy they are with
# other work (sampled while the bench itself is idle), so that figures taken under
# `taskset -c LIST` can say what else ran there.

# The cores this shell may run on, as taskset prints them ("11-14").
cores_list() { taskset -pc $$ | awk -F': ' '{print $2}'; }

# Busy % of those cores over a short sample (default 0.5 s) in which the bench runs nothing.
cores_busy() {
    python3 - "${1:-0.5}" <<'PY'
import os, sys, time
cpus = os.sched_getaffinity(0)
def sample():
    busy = total = 0
    for line in open("/proc/stat"):
        f = line.split()
        if f[0][3:].isdigit() and int(f[0][3:]) in cpus:
            v = list(map(int, f[1:8]))  # user nice system idle iowait irq softirq
            busy += v[0] + v[1] + v[2] + v[5] + v[6]
            total += sum(v)
    return busy, total
b0, t0 = sample()
time.sleep(float(sys.argv[1]))
b1, t1 = sample()
print("%.0f" % (100 * (b1 - b0) / max(1, t1 - t0)))
PY
}
