@ The test operating system's entry, where the firmware branches with the
@ MMU and caches off: passes the image's own length to TestOsMain. The
@ image is position independent: it runs wherever the firmware put it.
	.syntax unified
	.arm
	.section .text.start, "ax"
	.global _start
_start:
	ldr	r0, ImageLength
	bl	TestOsMain
1:	wfi
	b	1b
ImageLength:
	.word	gTestOsImageEnd - _start

@ PSCI SYSTEM_OFF through the hypervisor call, the conduit qemu's virt
@ machine offers without EL2.
	.arch_extension virt
	.text
	.global TestOsPowerOff
TestOsPowerOff:
	ldr	r0, =0x84000008
	hvc	#0
	bx	lr
	.section .note.GNU-stack, "", %progbits
