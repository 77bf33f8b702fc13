#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real-port back end on the real Linux parport stack: the installed Debian kernel booted in
# QEMU (KVM where it works, else TCG) with its parport, parport_pc, ppdev and IEEE 1284 code as
# they are, QEMU's ISA parallel port passing every register access through to a host ppdev node
# that the project's stand-in answers (tests/ppdev_shim, preloaded into QEMU) from the virtual
# printer. The guest runs the built program over 9p from this machine's root (read-only), with
# a work folder shared read-write, and prints a table: case, status, seconds, result.
#
# It installs what it needs (linux-image-amd64, qemu-system-x86, busybox-static) and builds the
# program, so it is not part of the test command.
# Usage: scripts/check-kernel.sh [BUILD-DIR]   (default: build-kernel, configured here)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${1:-build-kernel}

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
need=()
for p in linux-image-amd64 qemu-system-x86 busybox-static; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "installing ${need[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${need[@]}" >/tmp/check-kernel-apt.log 2>&1 ||
        { tail -n 20 /tmp/check-kernel-apt.log; echo "the packages did not install"; exit 1; }
fi
scripts/install-deps.sh test >/dev/null

kernel=$(find /boot -maxdepth 1 -name 'vmlinuz-*' | sort -V | tail -n 1)
[ -n "$kernel" ] || { echo "no kernel in /boot"; exit 1; }
kver=${kernel#/boot/vmlinuz-}
[ -r "$kernel" ] || { echo "$kernel is not readable (run as root)"; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUDOVO_TESTS=ON >/dev/null
cmake --build "$build" --target vudovo-service fake_ppdev >/dev/null
binary="$top/$build/vudovo-service"
shim="$top/$build/tests/libfake_ppdev.so"

work=$(mktemp -d /tmp/check-kernel.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

# The initramfs: busybox, and the modules with what they depend on, in loading order.
initrd="$work/initrd"
mkdir -p "$initrd"/{bin,dev,proc,sys,host,hosttmp,lib/modules}
cp /bin/busybox "$initrd/bin/busybox"
order=()
add_module() {
    local m=$1 dep
    for seen in "${order[@]}"; do [ "$seen" = "$m" ] && return; done
    for dep in $(modinfo -k "$kver" -F depends "$m" | tr ',' ' '); do add_module "$dep"; done
    order+=("$m")
}
for m in virtio_pci 9pnet_virtio 9p parport parport_pc ppdev lp; do add_module "$m"; done
for m in "${order[@]}"; do
    file=$(modinfo -k "$kver" -n "$m")
    case $file in
        *.ko.xz) xz -dc "$file" >"$initrd/lib/modules/$m.ko" ;;
        *.ko.zst) zstd -qdc "$file" >"$initrd/lib/modules/$m.ko" ;;
        *) cp "$file" "$initrd/lib/modules/$m.ko" ;;
    esac
done
# lp is loaded by a case of its own, not at boot.
printf '%s\n' "${order[@]}" | grep -vx lp >"$initrd/modules.order"
cat >"$initrd/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in \$(cat /modules.order); do insmod /lib/modules/\$m.ko; done
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t 9p -o trans=virtio,version=9p2000.L,ro hostroot /host
# The guest's own /tmp, writable; a checkout under the host's /tmp is put back over it.
mount --bind /host/tmp /hosttmp
mount -t tmpfs tmp /host/tmp
case $top in
    /tmp/*) mkdir -p /host$top && mount --bind /hosttmp${top#/tmp} /host$top ;;
esac
mkdir -p /host$work
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work /host$work
mount --rbind /dev /host/dev
mount --bind /proc /host/proc
mount --bind /sys /host/sys
cp /lib/modules/lp.ko /host$work/lp.ko
chroot /host /bin/bash $work/guest.sh >/host$work/guest.log 2>&1
sync
poweroff -f
EOF
chmod +x "$initrd/init"
(cd "$initrd" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initrd.img"

# The printer's EEPROM: the factory image (the stand-in makes it), and a dump with two changes.
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/printer.bin" LD_PRELOAD="$shim" \
    XDG_STATE_HOME="$work/host-state" "$binary" --port /dev/fake-parport0 eeprom dump \
    -o "$work/factory.bin" </dev/null >/dev/null 2>&1
python3 - "$work/factory.bin" "$work/change.bin" <<'PY'
import sys
e = bytearray(open(sys.argv[1], "rb").read())
e[0x2C], e[0x2D] = 0x00, 0x00
open(sys.argv[2], "wb").write(e)
PY
: >"$work/fault"

# The cases, run in the guest as root on /dev/parport0. Each line of results: case, status,
# seconds, result.
cat >"$work/guest.sh" <<EOF
#!/bin/bash
set -u
work=$work
binary=$binary
export XDG_STATE_HOME=\$work/state HOME=\$work/home TERM=xterm-256color
mkdir -p \$HOME
port=/dev/parport0
results=\$work/results
: >\$results
# CASE EXPECTED-STATUS CHECK -- COMMAND...: CHECK is a shell test run after it, with \$out and
# \$err the command's output.
run() {
    local name=\$1 expect=\$2 check=\$3
    shift 4
    local start end status=0
    start=\$(date +%s%N)
    "\$@" </dev/null >\$work/out 2>\$work/err || status=\$?
    end=\$(date +%s%N)
    out=\$work/out err=\$work/err
    local result=pass
    [ "\$status" = "\$expect" ] || result="FAIL: status \$status, not \$expect"
    if [ "\$result" = pass ] && ! eval "\$check"; then result="FAIL: \$check"; fi
    [ "\$result" = pass ] || result="\$result (\$(head -c 300 \$err | tr '\\n' ' '))"
    printf '%s|%s|%d.%02d|%s\n' "\$name" "\$status" \$(((end - start) / 1000000000)) \\
        \$(((end - start) / 10000000 % 100)) "\$result" >>\$results
}
vs() { timeout 600 "\$binary" --port \$port "\$@"; }
ls -l \$port >\$work/guest-port.txt 2>&1
dmesg | grep -i -E 'parport|ppdev|lp' >\$work/guest-dmesg.txt
run "--list-ports says why there is no device ID" 0 "grep -qF 'identify asks the printer' \\\$out" -- "\$binary" --list-ports
run "identify (the kernel's nibble mode)" 0 "grep -qxF 'Revur VUDOVO 710' \\\$out" -- vs identify
run "identify --pace program" 0 "grep -qxF 'Revur VUDOVO 710' \\\$out" -- vs --pace program identify
run "counter" 0 "grep -qF 'Counter Value (dec) = 400' \\\$out" -- vs counter
run "eeprom dump at the port's pace" 0 "cmp -s \$work/dump.bin \$work/factory.bin" -- vs eeprom dump -o \$work/dump.bin
run "eeprom restore --yes (backup first)" 0 "grep -qF 'Restored 2 addresses' \\\$out && ls \\\$XDG_STATE_HOME/vudovo-service/backups/*.bin >/dev/null" -- vs eeprom restore \$work/change.bin --yes
run "eeprom diff after the restore" 0 "true" -- vs eeprom diff \$work/change.bin
run "undo --yes" 0 "grep -qF 'Put back 2 addresses' \\\$out" -- vs undo --yes
run "eeprom diff after the undo" 0 "true" -- vs eeprom diff \$work/factory.bin
run "--pace program restore --yes (backup at the program's pace)" 0 "grep -qF 'Restored 2' \\\$out" -- vs --pace program eeprom restore \$work/change.bin --only 2C-2D --yes
run "undo --yes again" 0 "grep -qF 'Put back 2 addresses' \\\$out" -- vs undo --yes
# The state directory is on the 9p share: the record keeps a rollback journal there, says so,
# and holds every write of the restores and undos above. (QEMU's 9p gives statfs the host's
# filesystem type, so what tells is the log's shared memory that cannot be mapped; the type is
# printed at the end.)
stat -f -c '%t %T' \$XDG_STATE_HOME >\$work/guest-fs.txt 2>&1
run "the record on the 9p share: a rollback journal, said" 0 "grep -qF 'keeps a rollback journal, not a write-ahead log' \\\$err" -- vs identify
run "the record on the 9p share: every write in it" 0 "[ \\"\\\$(sqlite3 \\\$XDG_STATE_HOME/vudovo-service/service.sqlite 'PRAGMA journal_mode; SELECT count(*) FROM writes' | tr '\\n' ' ')\\" = 'delete 8 ' ]" -- true
# The screens, in tmux: from the model selection through the model check to the end screen.
tmux new-session -d -s s -x 80 -y 26 "\$binary --port \$port --no-backup; echo \\\$? >\$work/screens.status; sleep 30"
wait_screen() { for i in \$(seq 300); do grep -qF -- "\$1" <<<"\$(tmux capture-pane -p -t s)" && { sleep 0.5; return 0; }; sleep 0.1; done; return 1; }
screens() {
    wait_screen "Please select the model name." && tmux send-keys -t s Enter &&
    wait_screen "Select the destination." && tmux send-keys -t s C-j &&
    wait_screen "Do you start the Service Program?" && tmux send-keys -t s Down Down Enter &&
    wait_screen "Printer model name is Revur VUDOVO 710" && tmux send-keys -t s Escape &&
    wait_screen "Do you start the Service Program?" && tmux send-keys -t s Escape &&
    wait_screen "This Service Program is completed." && tmux send-keys -t s Escape &&
    for i in \$(seq 100); do [ -s \$work/screens.status ] && break; sleep 0.1; done
    [ "\$(cat \$work/screens.status 2>/dev/null)" = 0 ]
}
run "the screens: model selection, model check, end screen" 0 "true" -- screens
tmux kill-server 2>/dev/null
# The port held by a second instance.
tmux new-session -d -s h -x 80 -y 26 "\$binary --port \$port --no-backup; sleep 30"
sleep 3
run "the port held by another instance" 3 "grep -qF 'held by another driver or program' \\\$err" -- vs identify
tmux kill-server 2>/dev/null
sleep 1
# The port held by the kernel's printer driver.
insmod \$work/lp.ko
run "the port held by lp" 3 "grep -qF 'lp? see lsmod' \\\$err" -- vs identify
rmmod lp
# Faults: an off-line printer, and one that never has reply data.
echo offline >\$work/fault
run "identify, off line, --wait 5" 1 "grep -qF 'gave up after --wait 5 s' \\\$err" -- vs --wait 5 identify
run "eeprom dump, off line, --wait 5" 1 "grep -qF 'gave up after --wait 5 s' \\\$err" -- vs --wait 5 eeprom dump -o \$work/offline.bin
run "eeprom restore --yes, off line, --wait 5" 1 "grep -qF 'nothing was written' \\\$err" -- vs --wait 5 eeprom restore \$work/change.bin --yes
echo noreply >\$work/fault
run "identify, no reply data" 1 "grep -qF 'gave no reply' \\\$err" -- vs identify
run "eeprom dump, no reply data" 1 "grep -qF 'gave no reply' \\\$err" -- vs eeprom dump -o \$work/noreply.bin
run "counter --clear --yes, no reply data" 1 "grep -qF 'nothing was written' \\\$err" -- vs counter --clear --yes
# A stop during a read with no data ends it: at once where it may, else when the read's bound
# ends the exchange (the kernel's own read() would wait for data for ever).
( vs eeprom dump -o \$work/stopped.bin >\$work/stop.out 2>\$work/stop.err; echo \$? >\$work/stop.status ) &
sleep 1
pkill -TERM -x vudovo-service
stopped() {
    for i in \$(seq 80); do [ -s \$work/stop.status ] && break; sleep 0.1; done
    case "\$(cat \$work/stop.status)" in 1|143) return 0 ;; *) return 1 ;; esac
}
run "SIGTERM during a read with no data: ended within 8 s" 0 "true" -- stopped
: >\$work/fault
run "identify, the printer back" 0 "grep -qxF 'Revur VUDOVO 710' \\\$out" -- vs identify
EOF
chmod +x "$work/guest.sh"

# KVM where a guest really boots with it (in a virtual machine it may be there and hang), else
# TCG with every feature it emulates.
accel=(-accel tcg -cpu max)
if [ -w /dev/kvm ]; then
    timeout 20 qemu-system-x86_64 -accel kvm -cpu host -machine pc -m 256 -nodefaults -no-reboot \
        -display none -serial "file:$work/kvm.log" -kernel "$kernel" \
        -append "console=ttyS0 panic=1" >/dev/null 2>&1 || true
    grep -q "Linux version" "$work/kvm.log" 2>/dev/null && accel=(-accel kvm -cpu host)
fi
echo "booting $kernel in QEMU (${accel[*]})"
FAKE_PPDEV_PATH=/dev/fake-parport0 FAKE_PPDEV_EEPROM="$work/printer.bin" \
    FAKE_PPDEV_FAULT_FILE="$work/fault" LD_PRELOAD="$shim" \
    timeout 1800 qemu-system-x86_64 "${accel[@]}" -machine pc -m 1024 -nodefaults -no-reboot \
    -display none -serial "file:$work/console.log" \
    -kernel "$kernel" -initrd "$work/initrd.img" \
    -append "console=ttyS0 panic=-1 quiet" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev local,id=work,path="$work",security_model=none \
    -device virtio-9p-pci,fsdev=work,mount_tag=work \
    -chardev parallel,id=lpt1,path=/dev/fake-parport0 \
    -device isa-parallel,chardev=lpt1,iobase=0x378,irq=7 >"$work/qemu.log" 2>&1 || true

elapsed=$(($(date +%s) - started))
if [ ! -s "$work/results" ]; then
    echo "the guest ran no case; its console:"
    tail -n 40 "$work/console.log" "$work/guest.log" 2>/dev/null || true
    cat "$work/qemu.log"
    exit 1
fi
echo
echo "| case | status | seconds | result |"
echo "|---|---|---|---|"
failed=0
while IFS='|' read -r name status seconds result; do
    echo "| $name | $status | $seconds | $result |"
    [ "$result" = pass ] || failed=1
done <"$work/results"
echo
echo "kernel $kver, ${accel[*]}, $elapsed s in all; the state directory's filesystem in the guest: $(cat "$work/guest-fs.txt" 2>/dev/null)"
[ "$failed" -eq 0 ] || { echo "--- guest log"; tail -n 30 "$work/guest.log"; exit 1; }
