; resident.asm - a resident program of the tests' own (nasm -f bin): it stays in memory so
; that exactly RES_KIB KiB are left free, in one block, for the program run next, and keeps
; the memory above that block as a block of its own: a program that writes past the memory
; DOS gave it breaks DOS's memory chain there, which chain.asm then finds. It says
; "RESIDENT: N paragraphs free" (the largest free block as 48h tells it) and ends resident
; with 31h; a step that fails is said with DOS's error code, the exit code 1.
; Defined on nasm's command line: RES_KIB (48).
	cpu 8086
	org 100h

own	equ (image_end - $$ + 100h + 15) / 16	; PSP and image, in paragraphs

start:	mov sp, stack_top
	mov bx, own		; ES is our PSP
	mov ah, 4Ah
	int 21h
	jc fail
	mov bx, RES_KIB * 64	; the block to be left free, taken for now
	mov ah, 48h
	int 21h
	jc fail
	mov [hole], ax
	mov bx, 0FFFFh		; the largest block above it: ours for good
	mov ah, 48h
	int 21h
	mov ah, 48h
	int 21h
	jc fail
	mov es, [hole]		; and the block below it free again
	mov ah, 49h
	int 21h
	jc fail
	mov bx, 0FFFFh
	mov ah, 48h
	int 21h
	mov ax, bx
	mov dx, m_free
	call say
	mov dx, own
	mov ax, 3100h
	int 21h

fail:	mov dx, m_fail
	call say
	mov ax, 4C01h
	int 21h

; "RESIDENT: " and the text at DX, AX in decimal in front of it.
say:	push dx
	push ax
	mov dx, m_name
	mov ah, 9
	int 21h
	pop ax
	call putdec
	pop dx
	mov ah, 9
	int 21h
	ret
%include 'decimal.inc'

m_name	db 'RESIDENT: $'
m_free	db ' paragraphs free', 13, 10, '$'
m_fail	db ' (DOS error) failed', 13, 10, '$'
hole	dw 0
	align 2
	times 128 db 0
stack_top:
image_end:
