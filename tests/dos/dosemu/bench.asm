; bench.asm - the DOS benchmark's runner (nasm -f bin): BENCH_ROUNDS times in turn it runs
; D:\UPGRADE.COM and D:\DOSLOOP.COM through 4B00h, each timed by the BIOS clock (INT 1Ah,
; ticks of about 55 ms), and says "BENCH: upgrade T" and "BENCH: loop T", T the ticks and
; then the program's errorlevel ("BENCH: upgrade 215 0").
; Defined on nasm's command line: BENCH_ROUNDS (5).
	cpu 386
	org 100h

start:	mov sp, stack_top
	mov bx, (image_end - $$ + 100h + 15) / 16
	mov ah, 4Ah
	int 21h
	mov [pb_tail+2], cs
	mov [pb_fcb1+2], cs
	mov [pb_fcb2+2], cs
	mov word [rounds], BENCH_ROUNDS
.round:	mov dx, upgrade
	mov si, m_upgrade
	call timed
	mov dx, dosloop
	mov si, m_loop
	call timed
	dec word [rounds]
	jnz .round
	mov ax, 4C00h
	int 21h

; Runs the program named at DX, then says the line at SI, its ticks and errorlevel.
timed:	push si
	push dx
	xor ah, ah
	int 1Ah
	mov [t0], dx
	mov [t0+2], cx
	pop dx
	mov [save_sp], sp
	mov bx, pblock
	mov ax, 4B00h
	int 21h
	cli
	mov bx, cs
	mov ss, bx
	mov sp, [cs:save_sp]
	sti
	mov ds, bx
	mov es, bx
	mov byte [code], 255
	jc .ran
	mov ah, 4Dh
	int 21h
	mov [code], al
.ran:	xor ah, ah
	int 1Ah
	shl ecx, 16
	mov cx, dx
	sub ecx, [t0]
	mov [ticks], cx
	pop dx
	mov ah, 9
	int 21h
	mov ax, [ticks]
	call putdec
	mov dl, ' '
	mov ah, 2
	int 21h
	movzx ax, byte [code]
	call putdec
	mov dx, m_crlf
	mov ah, 9
	int 21h
	ret

%include 'decimal.inc'

upgrade	db 'D:\UPGRADE.COM', 0
dosloop	db 'D:\DOSLOOP.COM', 0
m_upgrade db 'BENCH: upgrade $'
m_loop	db 'BENCH: loop $'
m_crlf	db 13, 10, '$'
no_tail	db 0, 13
pblock	dw 0
pb_tail	dw no_tail, 0
pb_fcb1	dw 5Ch, 0
pb_fcb2	dw 6Ch, 0
save_sp	dw 0
rounds	dw 0
ticks	dw 0
code	db 0
	align 4
t0	dd 0
	times 256 db 0
stack_top:
image_end:
