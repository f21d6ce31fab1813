#!/usr/bin/env python3
"""Tries match content values with velkarn-sim and prints the balance figures of each try.

Each try is a set of overrides on the files of assets/match ("file.json:key.key=value"); the
content is copied into a scratch folder with the overrides applied and the sim runs every
scenario on several seeds. Nothing in assets/ is changed.

  tools/balance_search.py --sim build/release/src/apps/velkarn-sim --matches 500 \\
      --try 'jungle.json:dragon.Health=2000' --try 'jungle.json:dragon.Health=3000'

With --calls it also prints what the computer's own dragon calls do in each scenario (the user's
side gives no orders in the sim, so every call of the computer's side is its own): its win rate in
matches with and without a call, by the match minute of its first call (five-minute bins), the
minutes from a call to the dragon's kill, and the towers each side takes from a call until a
minute and a half after the kill (two minutes after a call that ends without one).
"""
import argparse, copy, json, os, shutil, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SCENARIOS = {
    "equal": ["--user-rank-stats", "300", "--enemy-rank", "300", "--mirror-strategy"],
    "default": [],
    "600v300": ["--user-rank-stats", "600", "--enemy-rank", "300"],
    "300v600": ["--user-rank-stats", "300", "--enemy-rank", "600"],
    "stat20": ["--user-stat", "20", "--enemy-rank", "300"],
}


def set_path(doc, path, value):
    keys = path.split(".")
    for k in keys[:-1]:
        doc = doc[int(k)] if isinstance(doc, list) else doc.setdefault(k, {})
    last = keys[-1]
    if isinstance(doc, list):
        doc[int(last)] = value
    else:
        doc[last] = value


def content_with(overrides):
    src = os.path.join(ROOT, "assets")
    dst = tempfile.mkdtemp(prefix="balance_")
    shutil.copytree(src, os.path.join(dst, "assets"))
    match = os.path.join(dst, "assets", "match")
    for o in overrides:
        file, rest = o.split(":", 1)
        path, value = rest.split("=", 1)
        p = os.path.join(match, file)
        doc = json.load(open(p))
        set_path(doc, path, json.loads(value))
        json.dump(doc, open(p, "w"), indent=1)
    return dst


def run(sim, assets, args, seed, matches, jobs):
    env = dict(os.environ, VELKARN_ASSETS_DIR=os.path.join(assets, "assets"))
    out = subprocess.run([sim, "--matches", str(matches), "--jobs", str(jobs), "--seed", str(seed),
                          "--output", "summary"] + args, env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)["summary"]


def figures(s):
    w = s["matches_with_pct"]
    return (f"user {s['user_win_rate_pct']:5.1f} blue {s['blue_win_rate_pct']:5.1f} "
            f"len {s['duration_minutes']['p50']:4.1f} win18-40 {s['nexus_in_18_to_40_min_pct']:5.1f} cap {s['capped_share_pct']:4.1f} "
            f"kills {s['kills_total']['p50']:4.0f}/{s['kills_total']['p90']:3.0f} nokill {s['no_kill_pct']:4.1f} "
            f"death1 {s['first_death_minutes']['p50']:5.2f} tower1 {s['first_tower_minutes']['p50']:5.2f} "
            f"drag {w['dragon']:5.1f}@{s['first_dragon_minutes']['p50']:4.1f} baron {w['baron']:5.1f}@{s['first_baron_minutes']['p50']:4.1f} "
            f"gold {s['side_gold_at_end']['p50']:8.0f} jcs {s['jungler_at_10_min']['cs_p50']:4.1f} jlv {s['jungler_at_10_min']['level_p50']:3.0f}")


def clock(text):
    m, s = text.split(":")
    return int(m) + int(s) / 60


def call_figures(matches):
    """The computer's dragon calls in matches printed with --events."""
    with_call, without = [0, 0], [0, 0]
    by_bin, to_kill, towers = {}, [], {"user": 0, "computer": 0}
    for m in matches:
        user = m["users_team"].capitalize()
        comp = "Red" if user == "Blue" else "Blue"
        won = m["winner"] != m["users_team"]
        ev = sorted((clock(t), msg) for t, msg in
                    (line.strip().split(" ", 1) for line in m["events"].split("\n") if line.strip()))
        calls = [t for t, msg in ev if msg == f"{comp} team aims for dragon"]
        tally = with_call if calls else without
        tally[0] += won
        tally[1] += 1
        if calls:
            b = by_bin.setdefault(int(calls[0] // 5) * 5, [0, 0])
            b[0] += won
            b[1] += 1
        for i, t in enumerate(calls):
            nxt = calls[i + 1] if i + 1 < len(calls) else float("inf")
            kills = [k for k, msg in ev if t <= k < nxt and msg.endswith("slain the dragon")]
            end = kills[0] + 1.5 if kills else t + 2
            if kills:
                to_kill.append(kills[0] - t)
            for k, msg in ev:
                if t <= k <= end and msg.endswith("destroyed a tower"):
                    towers["user" if msg.startswith(user) else "computer"] += 1
    pct = lambda w: f"{100 * w[0] / w[1]:.1f} % of {w[1]}" if w[1] else "-"
    to_kill.sort()
    q = lambda f: f"{to_kill[int(f * (len(to_kill) - 1))]:.1f}" if to_kill else "-"
    bins = " ".join(f"{k}-{k + 5}:{100 * v[0] / v[1]:.0f}%/{v[1]}" for k, v in sorted(by_bin.items()))
    return (f"computer wins with a call {pct(with_call)}, without {pct(without)}; by first call minute {bins}; "
            f"call to kill p10/p50/p90 {q(0.1)}/{q(0.5)}/{q(0.9)} min; towers in the window user {towers['user']} "
            f"computer {towers['computer']}")


def run_calls(sim, assets, args, seed, matches, jobs):
    env = dict(os.environ, VELKARN_ASSETS_DIR=os.path.join(assets, "assets"))
    out = subprocess.run([sim, "--matches", str(matches), "--jobs", str(jobs), "--seed", str(seed), "--events",
                          "--output", "matches"] + args, env=env, capture_output=True, text=True, check=True)
    return call_figures([json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", default=os.path.join(ROOT, "build/release/src/apps/velkarn-sim"))
    ap.add_argument("--matches", type=int, default=500)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seeds", default="1,5001")
    ap.add_argument("--scenarios", default="equal")
    ap.add_argument("--try", dest="tries", action="append", default=[],
                    help="overrides of one try, separated by ';' (an empty try is the current content)")
    ap.add_argument("--calls", action="store_true", help="also print the computer's dragon calls")
    a = ap.parse_args()
    tries = a.tries or [""]
    for t in tries:
        overrides = [x for x in t.split(";") if x.strip()]
        assets = content_with(overrides)
        try:
            print(f"== {t or '(current content)'}")
            for sc in a.scenarios.split(","):
                extra = SCENARIOS.get(sc, sc.split())
                for seed in a.seeds.split(","):
                    s = run(a.sim, assets, extra, int(seed), a.matches, a.jobs)
                    print(f"  {sc:8s} seed {seed:>5s}: {figures(s)}", flush=True)
                    if a.calls:
                        c = run_calls(a.sim, assets, extra, int(seed), a.matches, a.jobs)
                        print(f"  {'':8s} {'':10s}  {c}", flush=True)
        finally:
            shutil.rmtree(assets)


if __name__ == "__main__":
    sys.exit(main())
