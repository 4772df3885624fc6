// Resident memory of a benchmark run's program and its WebKit processes, read from /proc.
import { readFileSync, readdirSync } from 'node:fs';
import { appBinary } from '../../e2e/lib/driver.mjs';

/** The processes of /proc as {pid, ppid, cmd, rssMb}. */
function processes() {
  const list = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      list.push({
        pid: Number(pid),
        ppid: Number(status.match(/PPid:\s+(\d+)/)?.[1]),
        cmd: readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0],
        rssMb: Number(status.match(/VmRSS:\s+(\d+) kB/)?.[1] ?? 0) / 1024,
        environ: () => readFileSync(`/proc/${pid}/environ`, 'utf8'),
      });
    } catch {
      // The process ended while it was being read.
    }
  }
  return list;
}

/**
 * Resident memory of this run's program (found by its private data folder,
 * so other programs on the machine do not count) and of its web processes.
 */
export function memoryOf(profileDir) {
  const all = processes();
  const app = programOf(all, profileDir);
  const sum = (name) => below(all, app.pid, name).reduce((n, p) => n + p.rssMb, 0);
  return { app: app.rssMb, web: sum('WebKitWebProcess'), network: sum('WebKitNetworkProcess') };
}

function programOf(all, profileDir) {
  const app = all.find((p) => p.cmd === appBinary && p.environ().includes(profileDir));
  if (!app) throw new Error('the program of this run was not found in /proc');
  return app;
}

/** The processes below `pid` (at any depth) whose command holds `name`. */
function below(all, pid, name) {
  const under = (parent) => all.filter((p) => p.ppid === parent).flatMap((p) => [p, ...under(p.pid)]);
  return under(pid).filter((p) => p.cmd.includes(name));
}

/** The process id of this run's program. */
export const programPid = (profileDir) => programOf(processes(), profileDir).pid;

/** The process id of the program's web process, or null. */
export const webProcessPid = (pid) => below(processes(), pid, 'WebKitWebProcess')[0]?.pid ?? null;
