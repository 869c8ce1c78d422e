#!/usr/bin/env bash
# A Locust master and two workers, headless for a few seconds, running the
# locustfile testorvek-cli export-locust writes for the worked request set
# against a fresh orvek-sim on loopback: every request gets an answer that
# meets its expectation.
#   tests/load/locust_cluster.sh BIN_DIR EXAMPLES_DIR
set -uo pipefail
bin=$1
examples=$2
locust=/usr/bin/locust  # Debian's python3-locust, whatever python3 is first on PATH
[[ -x $locust ]] || { echo "python3-locust is not installed"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
[[ -n "${KEEP:-}" ]] && trap - EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
sim_port=$(free_port)
master_port=$(free_port)
"$bin/orvek-sim" --quiet --bind 127.0.0.1 --port "$sim_port" </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$sim_port") 2>/dev/null && break; sleep 0.1; done

"$bin/testorvek-cli" export-locust "$examples/delivery.toml" --port "$sim_port" --terminals 'P{001..020}' \
  --settings "$work/none.ini" -o "$work/locustfile.py" || exit 1

cd "$work"
for worker in 1 2; do
  timeout 60 "$locust" -f locustfile.py --worker --master-host 127.0.0.1 --master-port "$master_port" \
    >"worker$worker.log" 2>&1 &
  pids+=($!)
done
timeout 60 "$locust" -f locustfile.py --master --headless --master-bind-host 127.0.0.1 \
  --master-bind-port "$master_port" --expect-workers 2 --expect-workers-max-wait 30 \
  -u 10 -r 10 -t 4s --csv run --only-summary >master.log 2>&1
status=$?

# The aggregated row of run_stats.csv: Type,Name,Request Count,Failure Count,...
read -r requests failures < <(/usr/bin/python3 -c '
import csv, sys
for row in csv.DictReader(open("run_stats.csv")):
    if row["Name"] == "Aggregated":
        print(row["Request Count"], row["Failure Count"])' 2>/dev/null)
names=$(/usr/bin/python3 -c '
import csv
print(len([r for r in csv.DictReader(open("run_stats.csv")) if r["Name"] != "Aggregated"]))' 2>/dev/null)
echo "locust: master exit $status, ${requests:-?} requests, ${failures:-?} failures, ${names:-?} request names, 2 workers"
if [[ $status -ne 0 || -z "${requests:-}" || ${requests:-0} -lt 10 || ${failures:-1} -ne 0 || ${names:-0} -ne 5 ]]; then
  for log in master.log worker1.log; do echo "--- $log"; tail -n 20 "$log"; done
  exit 1
fi
